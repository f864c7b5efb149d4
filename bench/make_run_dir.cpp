// make_run_dir: writes a realistic run directory for the benchmarks.
//
//   make_run_dir DIR STATIONS RESERVOIRS POINTS [--header] [--seed N] [--form FORM]
//                [--layout LAYOUT]
//
// What the files hold, the number forms and the layouts: see run_data.h.

#include "run_data.h"

namespace {

// Turns the command line into the three files of a run directory. main reads all arguments before
// it touches the disk, then makes two generators from one seed, for the stations and the
// reservoirs, and passes their text block by block through write_file. Errors end the process
// where they are found, so callers need no checks: a bad command line exits with 2, a failed file
// operation with 1.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "make_run_dir: %s\n"
               "usage: make_run_dir DIR STATIONS RESERVOIRS POINTS [--header] [--seed N]"
               " [--form FORM] [--layout LAYOUT]\n"
               "  FORM: plain wide exponent repr nan decimals0 .. decimals4 negative missing\n"
               "  LAYOUT: compact fixed fixed-left blanks tabs\n",
               why);
  std::exit(2);
}

// Accepts whole decimal numbers from 0 to 100000000, so the casts to int32_t in main fit, as does
// the sum of two counts. errno is cleared first because strtol sets it only on failure. An empty
// text leaves end at text, and "12x" leaves end at the x; both are refused.
long parse_count(const char* text, const char* what) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 100000000)
    usage((std::string(what) + " must be a non-negative integer").c_str());
  return value;
}

// Writes a whole file from the blocks of `fill`; returns its size.
template <typename Fill>
long long write_file(const std::string& path, Fill&& fill) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_run_dir: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  long long size = 0;
  // The sink that `fill` calls once per block; a short write ends the program, so the size counts
  // only blocks taken in full.
  fill([&](const char* data, size_t length) {
    if (std::fwrite(data, 1, length, file) != length) {
      std::fprintf(stderr, "make_run_dir: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
      std::exit(1);
    }
    size += static_cast<long long>(length);
  });
  // stdio may still hold the last bytes, so a full disk can show up only here.
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "make_run_dir: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> positional;
  bool header = false;
  uint64_t seed = 1;
  run_data::NumberForm form = run_data::NumberForm::kPlain;
  run_data::Layout layout = run_data::Layout::kCompact;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--header") == 0) {
      header = true;
    } else if (std::strcmp(argv[k], "--seed") == 0) {
      if (++k >= argc) usage("--seed needs a value");
      seed = static_cast<uint64_t>(parse_count(argv[k], "the seed"));
    } else if (std::strcmp(argv[k], "--form") == 0) {
      // The bounds test comes first, so argv[k] is not parsed when --form is the last argument.
      if (++k >= argc || !run_data::parse_form(argv[k], form))
        usage("--form needs a known number form");
    } else if (std::strcmp(argv[k], "--layout") == 0) {
      if (++k >= argc || !run_data::parse_layout(argv[k], layout))
        usage("--layout needs a known layout");
    } else if (argv[k][0] == '-' && argv[k][1] == '-') {
      usage((std::string("unknown option ") + argv[k]).c_str());
    } else {
      positional.push_back(argv[k]);
    }
  }
  if (positional.size() != 4) usage("expected DIR STATIONS RESERVOIRS POINTS");
  const std::string dir = positional[0];
  const auto stations = static_cast<int32_t>(parse_count(positional[1], "STATIONS"));
  const auto reservoirs = static_cast<int32_t>(parse_count(positional[2], "RESERVOIRS"));
  const auto points = static_cast<int32_t>(parse_count(positional[3], "POINTS"));
  if (stations + reservoirs > 400)
    std::fprintf(stderr, "make_run_dir: note: %d locations exceed the store's 400\n",
                 stations + reservoirs);
  if (points > 30000)
    std::fprintf(stderr, "make_run_dir: note: %d points exceed the store's 30000\n", points);

  // An existing directory is reused and its three files are overwritten. Only the last path level
  // is created.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_run_dir: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  run_data::FileSeries flows(seed, 1, stations, false);
  flows.set_form(form);
  flows.set_layout(layout);
  const long long hyq_size = write_file(dir + "/hyq.csv", [&](auto&& sink) {
    run_data::write_records(flows, points, header ? run_data::header_line(stations) : "", sink);
  });
  // Numbering goes on after the stations: with 36 of them, the first reservoir is location 37 and
  // draws its own random series. The stamps start afresh at the same hour, so record j has the
  // same stamp in both files.
  run_data::FileSeries inflows(seed, stations + 1, reservoirs, true);
  inflows.set_form(form);
  inflows.set_layout(layout);
  const long long resin_size = write_file(
      dir + "/resin.csv", [&](auto&& sink) { run_data::write_records(inflows, points, "", sink); });
  // The header flag must be the one used for hyq.csv, since it decides whether the last line
  // starts with 1 or 0.
  const std::string config = run_data::config_text(stations, reservoirs, header);
  write_file(dir + "/vetra_config.txt", [&](auto&& sink) { sink(config.data(), config.size()); });

  std::printf(
      "%s: %d stations, %d reservoirs, %d points%s; hyq.csv %lld bytes, resin.csv %lld "
      "bytes\n",
      dir.c_str(), stations, reservoirs, points, header ? " after a header" : "", hyq_size,
      resin_size);
  return 0;
}
