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
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> svg_elements(std::string_view html) {
  std::vector<std::string> found;
  size_t at = 0;
  while ((at = html.find("<svg", at)) != std::string_view::npos) {
    const size_t end = html.find("</svg>", at);
    if (end == std::string_view::npos) {
      found.emplace_back(html.substr(at));
      break;
    }
    found.emplace_back(html.substr(at, end + 6 - at));
    at = end + 6;
  }
  return found;
}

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
  const std::string id = "id=\"location-" + std::to_string(location) + "\"";
  const size_t at = html.find(id);
  if (at == std::string_view::npos) return "";
  const size_t next = html.find("id=\"location-", at + id.size());
  return std::string(html.substr(at, next == std::string_view::npos ? next : next - at));
}

}  // namespace vetra::testing
