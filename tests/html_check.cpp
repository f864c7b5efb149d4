/*
 * Helpers that run outside programs and cut an HTML report into pieces for the tests to check.
 * Commands go through the shell, and the XML check builds its message from their status and
 * output. The report is searched as plain text for fixed markers, not parsed, so the extractors
 * depend on the exact spelling of its tags and attributes.
 */
#include "html_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "run_harness.h"

namespace vetra::testing {

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool program_exists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and gives -1, so it cannot pass for a success.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> svg_elements(std::string_view html) {
  std::vector<std::string> found;
  size_t at = 0;
  while ((at = html.find("<svg", at)) != std::string_view::npos) {
    const size_t end = html.find("</svg>", at);
    if (end == std::string_view::npos) {
      // An element never closed is kept to the end of the text, so a check of it can still see the
      // fault.
      found.emplace_back(html.substr(at));
      break;
    }
    found.emplace_back(html.substr(at, end + 6 - at));
    at = end + 6;
  }
  return found;
}

// Empty when xmllint exits with 0 and prints nothing; a mere warning counts as a problem too.
std::string xml_problems(const std::vector<std::string>& documents) {
  ScratchDir dir;
  std::string command = "xmllint --noout";
  for (size_t k = 0; k < documents.size(); ++k) {
    const std::string name = "doc" + std::to_string(k) + ".xml";
    dir.write(name, documents[k]);
    command += " '" + dir.file(name) + "'";
  }
  const CommandResult result = run_command(command);
  if (result.status == 0 && result.output.empty()) return "";
  return "xmllint status " + std::to_string(result.status) + ":\n" + result.output;
}

std::string location_part(std::string_view html, int location) {
  // The closing quote keeps location 1 from matching "location-12".
  const std::string id = "id=\"location-" + std::to_string(location) + "\"";
  const size_t at = html.find(id);
  if (at == std::string_view::npos) return "";
  const size_t next = html.find("id=\"location-", at + id.size());
  return std::string(html.substr(at, next == std::string_view::npos ? next : next - at));
}

std::vector<std::vector<std::string>> period_rows(std::string_view html, std::string_view after) {
  std::vector<std::vector<std::string>> rows;
  const std::string_view opening = "<pre class=\"years\">";
  size_t from = after.empty() ? 0 : html.find(after);
  if (from == std::string_view::npos) return rows;
  // The blocks that follow one another in a row of the figure.
  for (size_t at = html.find(opening, from); at != std::string_view::npos;
       at = html.find(opening, at + 1)) {
    // With a marker given, a chart between two blocks ends the figure. The figure's own chart may
    // precede its first block, hence the test that rows were already found.
    if (!after.empty() && html.substr(from, at - from).find("<svg") != std::string_view::npos &&
        !rows.empty())
      break;
    const size_t begin = at + opening.size(), end = html.find("</pre>", begin);
    // Each block repeats its header line, so the first line of each is dropped.
    bool header = true;
    for (const std::string& line : lines_of(html.substr(begin, end - begin))) {
      std::vector<std::string> fields;
      for (size_t k = 0; k < line.size();) {
        while (k < line.size() && line[k] == ' ') ++k;
        const size_t start = k;
        while (k < line.size() && line[k] != ' ') ++k;
        if (k > start) fields.push_back(line.substr(start, k - start));
      }
      if (!header && !fields.empty()) rows.push_back(fields);
      header = false;
    }
    // The next search for a chart covers only the gap after this block.
    from = end;
  }
  return rows;
}

}  // namespace vetra::testing
