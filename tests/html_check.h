#pragma once
// Checks of written HTML reports for tests: the <svg> figures in it, XML
// well-formedness by xmllint, and whether an outside program is there.

#include <string>
#include <string_view>
#include <vector>

namespace vetra::testing {

// Whether the tests run under CI (CI=true): then outside programs the tests
// need must be there.
bool under_ci();

// Whether an executable file exists at `path`.
bool program_exists(const std::string& path);

// Runs a shell command; returns its exit status and what it wrote to
// standard output and standard error together.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_command(const std::string& command);

// Every <svg ...>...</svg> of a document, in order.
std::vector<std::string> svg_elements(std::string_view html);

// What `xmllint --noout` says of each text as its own XML document; empty
// when all are well formed.
std::string xml_problems(const std::vector<std::string>& documents);

// The part of a report about a location: from its id="location-N" to the
// next location's.
std::string location_part(std::string_view html, int location);

// The rows of the tables of NSE and KGE per period (period, n, NSE, KGE),
// of the figure whose title is `after` (the blocks after it, up to the next
// figure), or of every such table of the document when `after` is empty.
std::vector<std::vector<std::string>> period_rows(std::string_view html,
                                                  std::string_view after = {});

}  // namespace vetra::testing
