// Reading the series files in chunks over threads against the sequential
// reader: every common layout, and files built to defeat the chunking, read
// both ways with chunk boundaries at every place; the store, the console,
// the report, the counts and any failure must be the same, bit for bit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "input/leading_stamps.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "input/whole_record_chunks.h"
#include "memory_file.h"
#include "output/output_channel.h"
#include "report/read_messages.h"
#include "series_readings.h"
#include "store/series_store.h"

namespace vetra::testing {
namespace {

using memory_files::memory_file;
using memory_files::read_memory_file;

// One reading to be made: the text of both files and the settings that steer it. The text is put
// in memory files anew for each reading, so the same run can be read by several readers without
// one moving another's position.
struct SeriesRun {
  std::string hyq;
  std::string resin;
  int32_t nflow = 2;
  int32_t nres = 1;
  int32_t nskip = 0;
  int32_t npoints = 30000;
  bool written = false;  // the store keeps the values as written
};

// Everything a reading leaves: the store's bits, what it wrote, how it ended.
struct Outcome {
  // Values are kept as bit patterns, not as floats: a NaN then equals the same NaN, which a float
  // comparison would deny, and 0.0 differs from -0.0, which it would hide.
  std::vector<uint32_t> act, sim;
  std::vector<int32_t> junk;
  std::vector<int64_t> stamps;  // the ISO stamps' codes, when the reading keeps them
  // The doubles of the values as written, and each location's fixed
  // decimals, when the store keeps them.
  std::vector<uint64_t> act_written, sim_written;
  // One entry for each location, stations first and then reservoirs; it stays empty unless the run
  // asks for written values.
  std::vector<int32_t> fixed_decimals;
  // An empty failure means the reading succeeded.
  std::string console, report, failure;
  // The counts stay at -1 when the reading fails, so a failed reading cannot be taken for one that
  // found 0 points.
  int32_t flow_points = -1, inflow_points = -1, data_points = -1;
  // Where and why each file read to its end stopped: point, record, status, what was seen.
  std::vector<std::string> stops;
  // Member by member, so a field added to this struct is compared without further work, provided
  // read_run fills it.
  bool operator==(const Outcome&) const = default;
};

std::string tally_text(const LineTally& tally) {
  return " [" + std::to_string(tally.lines) + " from " + std::to_string(tally.first) + ", " +
         std::to_string(tally.values) + "]";
}

// Makes one complete reading, from fresh sources and a fresh store, and gathers what it left. The
// sequential and the chunked readers both go through here and differ in `reading` alone, so a
// difference between two outcomes comes from the reader.
Outcome read_run(const SeriesRun& run, const SeriesReading& reading) {
  RunSettings settings;
  settings.NFLOW = run.nflow;
  settings.NRES = run.nres;
  settings.INTERVAL = 2;
  settings.NSKIP = run.nskip;
  settings.NPOINTS = run.npoints;
  Outcome outcome;
  const int out = memory_file();
  const int report_fd = memory_file();
  {
    RecordSource hyq(memory_file(run.hyq), "hyq.csv", true);
    RecordSource resin(memory_file(run.resin), "resin.csv", true);
    OutputChannel console = OutputChannel::stream(out, "standard output");
    OutputChannel report = OutputChannel::stream(report_fd, "vetra.txt");
    SeriesStore store = SeriesStore::for_run(settings);
    // Asked for before the reading, as the values have to be kept while they are read.
    if (run.written) store.keep_written_values();
    // What the checks of the input take from the reading is compared too.
    SeriesReading inspecting = reading;
    // Set on a copy, since the caller's reading is const and kSequential is shared by many tests.
    inspecting.inspect = true;
    const SeriesReadOutcome found = read_series_files(settings, hyq, resin, store, inspecting);
    // The messages are written before the failure is looked at, so what the console and the report
    // say of a failed reading is compared as well.
    write_read_messages(console, report, found);
    if (found.failure) {
      outcome.failure = read_failure_text(*found.failure);
    } else {
      outcome.flow_points = found.counts.NFLOWPTS;
      outcome.inflow_points = found.counts.NRESPTS;
      outcome.data_points = found.counts.NDATAPTS;
    }
    // A file with no reading to tell of adds no entry, so the number of stops is compared along
    // with their text.
    for (const std::optional<FileReading>& file : {found.flows, found.inflows})
      if (file)
        outcome.stops.push_back(
            std::to_string(file->stop_point) + " " + std::to_string(file->stop_record) + " " +
            std::to_string(file->status) + " '" + file->seen + "' lines " +
            std::to_string(file->first_line) + " " + std::to_string(file->stop_line) + " " +
            std::to_string(file->stop_field) + tally_text(file->spans) +
            tally_text(file->left_over) + " begun " + std::to_string(file->left_over_begun) +
            " taken " + std::to_string(file->left_over_taken) + tally_text(file->blank) + " last " +
            std::to_string(file->last_line) + " line of 9 " + std::to_string(file->line_of(9)) +
            tally_text(file->beyond));
    // Added whether or not a file has a stop, and after a failure too.
    outcome.stops.push_back("skipped data" + tally_text(found.skipped_data));
    console.flush();
    report.flush();
    // Walks all the points of the store, not just those counted as read: a chunk that stored
    // values beyond the place where the sequential reader stops would show here.
    for (int32_t j = 1; j <= store.points(); ++j)
      for (int32_t i = 1; i <= store.stride(); ++i) {
        outcome.act.push_back(std::bit_cast<uint32_t>(store.ACT(i, j)));
        outcome.sim.push_back(std::bit_cast<uint32_t>(store.SIM(i, j)));
      }
    if (run.written) {
      for (int32_t j = 1; j <= store.points(); ++j)
        for (int32_t i = 0; i < store.stride(); ++i) {
          outcome.act_written.push_back(std::bit_cast<uint64_t>(store.act_written(i + 1, j)));
          outcome.sim_written.push_back(std::bit_cast<uint64_t>(store.sim_written(i + 1, j)));
        }
      for (int32_t i = 1; i <= store.stride(); ++i)
        outcome.fixed_decimals.push_back(store.fixed_decimals(i));
    }
    // Runs to kMaxPoints rather than store.points(), whatever number of points the store was made
    // for.
    for (int32_t j = 1; j <= kMaxPoints; ++j) outcome.junk.push_back(store.JUNK(j));
    if (store.stamps())
      outcome.stamps.assign(store.stamps(), store.stamps() + std::max(store.points(), 1));
  }
  // Read after both channels are flushed and gone, so no text can still be waiting in them. The
  // descriptors were made outside that scope and are closed here by hand.
  outcome.console = read_memory_file(out);
  outcome.report = read_memory_file(report_fd);
  ::close(out);
  ::close(report_fd);
  return outcome;
}

// The reference for the whole file: chunked readings are held against what this one leaves, not
// against results written by hand, save for a few counts.
const SeriesReading kSequential = sequential_reading();

// Reads `run` in chunks of each size, with 2 and 5 threads, and compares
// with the sequential reader.
void expect_same_in_chunks(const SeriesRun& run, const std::vector<size_t>& chunk_sizes) {
  // The sequential reading is made once and serves all sizes and thread counts.
  const Outcome expected = read_run(run, kSequential);
  for (size_t chunk : chunk_sizes)
    for (int32_t threads : {2, 5}) {
      const Outcome got = read_run(run, chunks_of(chunk, threads));
      if (got == expected) continue;
      ADD_FAILURE() << "chunks of " << chunk << " bytes on " << threads
                    << " threads differ from the sequential reader: console\n"
                    << got.console << "against\n"
                    << expected.console << "failure '" << got.failure << "' against '"
                    << expected.failure << "'\nstops " << ::testing::PrintToString(got.stops)
                    << " against " << ::testing::PrintToString(expected.stops);
      // One difference is enough: the first size and thread count that fail are reported, and the
      // rest, likely to fail alike, are not run.
      return;
    }
}

// Sizes 1, 2, ... last, so that with short lines a chunk boundary falls at each place within a
// record.
std::vector<size_t> every_size_up_to(size_t last) {
  std::vector<size_t> sizes;
  for (size_t s = 1; s <= last; ++s) sizes.push_back(s);
  return sizes;
}

// ---------------------------------------------------------------------------
// Layouts

// A flow that looks like one: a positive value with a few digits.
double flow(uint32_t location, uint32_t point) {
  // A fixed mixing of both numbers in unsigned arithmetic, where overflow wraps and is well
  // defined, so each test run gets the same files. The remainder is at most 999999, which puts the
  // flow between 0.5 and about 1003.51.
  uint32_t h = location * 2654435761u ^ (point * 40503u + 17u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return 0.5 + (h % 1000000u) / 997.0;
}

// A way to write records, given by two functions that layout_file calls in turn. The text of a
// value includes the separator before it, as in ",12.345" or "\t12.345"; nothing else puts one in.
struct Layout {
  const char* name;
  // The text of record j's leading integer, and of value `k` of it (k from
  // 0: obs1, sim1, obs2, ...).
  std::function<std::string(int32_t j)> stamp;
  std::function<std::string(int32_t j, int32_t k)> value;
};

// The form comes with its separator and must take exactly one double. snprintf cuts a text that
// would not fit the buffer instead of writing past it.
std::string format(const char* form, double value) {
  char text[64];
  std::snprintf(text, sizeof text, form, value);
  return text;
}
std::string format_int(const char* form, int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// Writes records 1 to `points`, each with a stamp and 2 x pairs values. salt shifts the value
// numbers: with 50 the first value of a record is made as number 50, so resin.csv gets other flows
// than hyq.csv from the same layout.
std::string layout_file(const Layout& layout, int32_t pairs, int32_t points, uint32_t salt,
                        const char* line_end = "\n") {
  std::string text;
  for (int32_t j = 1; j <= points; ++j) {
    text += layout.stamp(j);
    for (int32_t k = 0; k < 2 * pairs; ++k) text += layout.value(j, k + static_cast<int32_t>(salt));
    text += line_end;
  }
  return text;
}

std::vector<Layout> common_layouts() {
  // The stamps run from 2011070101 and stay below the largest 32-bit integer, 2147483647.
  auto stamp = [](int32_t j) { return std::to_string(2011070100 + j); };
  // Padded with blanks to five places, so record 7 begins with four blanks before its integer.
  auto fixed_stamp = [](int32_t j) { return format_int("%5d", j); };
  auto f = [](int32_t j, int32_t k) {
    return flow(static_cast<uint32_t>(k), static_cast<uint32_t>(j));
  };
  // The lambdas capture by value: they are kept in the layouts and called after this function has
  // returned, when references to f would dangle.
  std::vector<Layout> layouts = {
      {"compact", stamp, [=](int32_t j, int32_t k) { return format(",%.3f", f(j, k)); }},
      {"fixed width, blanks after the commas", fixed_stamp,
       [=](int32_t j, int32_t k) { return format(",%8.3f", f(j, k)); }},
      {"fixed width, blanks before the commas", fixed_stamp,
       [=](int32_t j, int32_t k) { return format(" ,%-9.3f", f(j, k)); }},
      {"blank-separated", stamp, [=](int32_t j, int32_t k) { return format(" %.3f", f(j, k)); }},
      {"tab-separated", stamp, [=](int32_t j, int32_t k) { return format("\t%.3f", f(j, k)); }},
      {"eight and more digits", stamp,
       [=](int32_t j, int32_t k) { return format(",%.4f", 2000.0 + f(j, k) * 3.0); }},
      {"full precision", stamp,
       [=](int32_t j, int32_t k) {
         // Rounded to a single first and then written with up to 17 digits, which gives long texts
         // that must read back to that same single.
         return format(",%.17g", static_cast<double>(static_cast<float>(f(j, k))));
       }},
      {"exponent", stamp, [=](int32_t j, int32_t k) { return format(",%e", f(j, k)); }},
      {"negative values", stamp,
       [=](int32_t j, int32_t k) { return format(",%.2f", f(j, k) - 500.0); }},
      {"missing values and NaN mixed in", stamp,
       [=](int32_t j, int32_t k) {
         // The remainders spread both kinds over the records and the locations: record 3 has -1.0
         // as value 2 (21 + 2 = 23), record 6 has NaN as value 1 (30 + 1 = 31). Where both would
         // apply, -1.0 is written.
         if ((j * 7 + k) % 23 == 0) return std::string(",-1.0");
         if ((j * 5 + k) % 31 == 0) return std::string(",NaN");
         return format(",%.3f", f(j, k));
       }},
  };
  for (int decimals = 0; decimals <= 4; ++decimals) {
    // Static, as a layout keeps the pointer to its name and its lambda the pointer to its form.
    static const char* const forms[] = {",%.0f", ",%.1f", ",%.2f", ",%.3f", ",%.4f"};
    static const char* const names[] = {"0 decimals", "1 decimal", "2 decimals", "3 decimals",
                                        "4 decimals"};
    const char* form = forms[decimals];
    layouts.push_back(
        {names[decimals], stamp, [=](int32_t j, int32_t k) { return format(form, f(j, k)); }});
  }
  return layouts;
}

TEST(ChunkedReading, EveryCommonLayoutReadsAsTheSequentialReaderReadsIt) {
  for (const Layout& layout : common_layouts()) {
    SCOPED_TRACE(layout.name);
    for (const char* line_end : {"\n", "\r\n"}) {
      SeriesRun run;
      run.nflow = 7;
      run.nres = 3;
      // Just hyq.csv has a header. The 400 inflow points expected below, of 400 records, show that
      // nskip passes over no record of resin.csv.
      run.hyq = "yyyymmddhh,obs,sim\n" + layout_file(layout, 7, 400, 0, line_end);
      run.nskip = 1;
      run.resin = layout_file(layout, 3, 400, 50, line_end);
      // More points than records, so both files are read to their end and the way they stop is
      // compared too.
      run.npoints = 500;
      // From less than a line to more than many: a fixed-width line of hyq.csv takes 5 + 14 x 9 =
      // 131 bytes before its end, so chunks of 97 bytes cut such lines.
      expect_same_in_chunks(run, {97, 1000, 4096, 65536});
      // The chunks must really have been read apart: every record of them.
      const Outcome chunked = read_run(run, chunks_of(1000, 4));
      // Equal outcomes alone would also come of two readers that stop early together; the counts
      // rule that out.
      EXPECT_EQ(chunked.flow_points, 400);
      EXPECT_EQ(chunked.inflow_points, 400);
    }
  }
}

// The locations whose singles stand for their values as written (as of
// the decimals of the first record) are found alike by every reader: in
// every common layout, and in files of one location each of a kind.
TEST(ChunkedReading, LocationsOfFixedFormsAreFoundAsTheSequentialReaderFindsThem) {
  for (const Layout& layout : common_layouts()) {
    SCOPED_TRACE(layout.name);
    SeriesRun run;
    run.nflow = 5;
    run.nres = 2;
    run.hyq = layout_file(layout, 5, 300, 0);
    run.resin = layout_file(layout, 2, 300, 50);
    run.npoints = 400;
    // Makes read_run keep the written doubles and the fixed decimals and add them to the
    // comparison.
    run.written = true;
    expect_same_in_chunks(run, {97, 4096});
  }
  auto stamp = [](int32_t j) { return std::to_string(2011070100 + j); };
  // The pair is k / 2, as the observed and the simulated value of a location follow each other:
  // values 4 and 5 belong to the third station. This holds with a salt of 0, which is why the file
  // is made with it.
  const Layout kinds = {"one kind a location", stamp, [](int32_t j, int32_t k) {
                          const double q = flow(static_cast<uint32_t>(k), static_cast<uint32_t>(j));
                          switch (k / 2) {
                            case 0:  // three decimals
                              return format(",%.3f", q);
                            case 1:  // two or three decimals, as six digits give them
                              return format(j % 2 ? ",%.3f" : ",%.2f", j % 2 ? q : 1000 + q);
                            case 2:  // one value with a fourth decimal
                              // A single value at record 150, far from the first record and met in
                              // a later chunk, has to undo what the records before it suggest: 0
                              // is expected for this station.
                              return j == 150 ? std::string(",1.2345") : format(",%.3f", q);
                            case 3:  // one value whose single is too coarse for three decimals
                              // From 16384 on, neighbouring singles lie 1/512 apart, about
                              // 0.00195, so a step of 0.001 is lost and the written value cannot
                              // be had back from its single. 0 is expected here too.
                              return j == 200 ? std::string(",16384.001") : format(",%.3f", q);
                            default:  // whole values beside three decimals
                              // Record 1 is a whole value and record 3 the first with decimals, so
                              // the answer 3 cannot come from the first record alone.
                              return j % 3 ? format(",%.0f", q) : format(",%.3f", q);
                          }
                        }};
  const Layout tenths = {"tenths and whole values", stamp, [](int32_t j, int32_t k) {
                           const double q =
                               flow(static_cast<uint32_t>(k), static_cast<uint32_t>(j));
                           return format(j % 2 ? ",%.1f" : ",%.0f", q);
                         }};
  // A first line longer than the chunks read ahead.
  SeriesRun wide;
  // A record has 2400 values of at least 6 bytes with their commas, so a line exceeds 14000 bytes:
  // several chunks of 4096, yet well within one of 65536.
  wide.nflow = 1200;
  wide.nres = 0;
  wide.hyq = layout_file(common_layouts().front(), 1200, 40, 0);
  wide.npoints = 50;
  wide.written = true;
  expect_same_in_chunks(wide, {4096, 65536});
  EXPECT_EQ(read_run(wide, chunks_of(65536, 4)).fixed_decimals.front(), 3);

  SeriesRun run;
  run.nflow = 5;
  run.nres = 1;
  run.hyq = layout_file(kinds, 5, 300, 0);
  run.resin = layout_file(tenths, 1, 300, 0);
  run.npoints = 400;
  run.written = true;
  expect_same_in_chunks(run, {97, 1000, 4096});
  const Outcome outcome = read_run(run, chunks_of(1000, 4));
  // Asserted, not just expected: the vectors below are cut from the first six entries, and going
  // past the end of a shorter one is undefined.
  ASSERT_GE(outcome.fixed_decimals.size(), 6u);
  // The five stations in the order of their kinds, then the reservoir, whose tenths and whole
  // values come out as 1.
  EXPECT_EQ(
      std::vector<int32_t>(outcome.fixed_decimals.begin(), outcome.fixed_decimals.begin() + 6),
      (std::vector<int32_t>{3, 3, 0, 0, 3, 1}));
}

TEST(ChunkedReading, IsoStampsInEveryLayoutReadAsTheSequentialReaderReadsThem) {
  auto value = [](int32_t j, int32_t k) {
    return flow(static_cast<uint32_t>(k), static_cast<uint32_t>(j));
  };
  auto date = [](int32_t j, const char* form) {
    // One stamp an hour from 2011-07-01 00:00; month 13 at record 150.
    const int32_t day = 1 + (j - 1) / 24, hour = (j - 1) % 24;
    // Record 25 is day 2, hour 00, and the last, record 300, is day 13, hour 11, so the day stays
    // valid throughout. Record 150 is the one with a bad month: 2011-13-07, hour 05.
    return std::string(j == 150 ? "2011-13-" : "2011-07-") + format_int("%02d", day) +
           format_int(form, hour);
  };
  const Layout layouts[] = {
      {"T, comma-separated", [=](int32_t j) { return date(j, "T%02d:00"); },
       [=](int32_t j, int32_t k) { return format(",%.3f", value(j, k)); }},
      {"a blank and seconds, blank-separated", [=](int32_t j) { return date(j, " %02d:00:00"); },
       [=](int32_t j, int32_t k) { return format(" %.3f", value(j, k)); }},
      {"a blank, tab-separated", [=](int32_t j) { return date(j, " %02d:00"); },
       [=](int32_t j, int32_t k) { return format("\t%.3f", value(j, k)); }},
      {"quoted with a blank", [=](int32_t j) { return "\"" + date(j, " %02d:00:00") + "\""; },
       [=](int32_t j, int32_t k) { return format(",%.3f", value(j, k)); }},
      {"a date alone", [=](int32_t j) { return date(j, "").substr(0, 10); },
       [=](int32_t j, int32_t k) { return format(",%.3f", value(j, k)); }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    SeriesRun run;
    run.nflow = 3;
    run.nres = 1;
    run.hyq = "Date,a_obs,a_sim,b_obs,b_sim,c_obs,c_sim\n" + layout_file(layout, 3, 300, 0);
    run.nskip = 1;
    run.resin = layout_file(layout, 1, 300, 50);
    SeriesReading sequential = kSequential;
    // Set on a copy, as kSequential itself has to go on refusing such stamps for the last check of
    // the loop.
    sequential.iso_stamps = true;
    const Outcome expected = read_run(run, sequential);
    // All 300 records count: the impossible month at record 150 does not stop the reading.
    EXPECT_EQ(expected.data_points, 300);
    // One stamp for each point of the store, which npoints leaves at 30000, not one for each
    // record read. The assertion guards the indexing that follows.
    ASSERT_EQ(expected.stamps.size(), 30000u);
    EXPECT_EQ(stamp_text(expected.stamps[0]).substr(0, 10), "2011-07-01");
    // Index 149 is record 150. Its month comes back as 13, neither corrected nor dropped.
    EXPECT_EQ(stamp_text(expected.stamps[149]).substr(0, 8), "2011-13-");
    for (int32_t threads : {2, 5}) {
      SeriesReading chunks = chunks_of(1000, threads);
      chunks.iso_stamps = true;
      EXPECT_TRUE(read_run(run, chunks) == expected) << threads << " threads";
    }
    // Without stamps the reading stops at the first record.
    EXPECT_EQ(read_run(run, kSequential).data_points, 0);
  }
}

// ---------------------------------------------------------------------------
// Files built to defeat the chunking

// Regular records j = first..last of `pairs` pairs: "j,v,v,...".
std::string plain_records(int32_t first, int32_t last, int32_t pairs) {
  // The values tell their own place: record 7 of two pairs is "7,7.1,7.2,7.3,7.4", so a value
  // stored at a wrong point or location is easy to recognise.
  std::string text;
  for (int32_t j = first; j <= last; ++j) {
    text += std::to_string(j);
    for (int32_t k = 0; k < 2 * pairs; ++k)
      text += "," + std::to_string(j) + "." + std::to_string(k + 1);
    text += "\n";
  }
  return text;
}

// A file that departs from one whole record a line. By default npoints lies beyond the records of
// these files, so the reading goes on until the end or a failure.
struct Hostile {
  const char* name;
  std::string hyq;
  int32_t npoints = 100;
  int32_t nskip = 0;
};

std::vector<Hostile> hostile_files() {
  // Six regular records let chunks begin well before the odd place, and the tail starts at 20, so
  // a record taken from it cannot pass for the one that should follow record 6.
  const std::string head = plain_records(1, 6, 2);
  const std::string tail = plain_records(20, 26, 2);
  // Most rows put the odd record seventh, to be read by two pairs, that is five values. The row
  // with a NUL gives its length, since a string made from the plain literal would end at the NUL.
  return {
      {"a record that goes on on the next line", head + "7,1.5,2.5\n3.5,4.5\n" + tail},
      {"a record that goes on over a blank line", head + "7,1.5,2.5,3.5\n\n4.5\n" + tail},
      {"a slash", head + "7,1.5,2.5,/\n" + tail},
      {"a slash at the end of a line", head + "7,1.5,2.5,3.5,4.5/\n" + tail},
      {"a null", head + "7,1.5,,2.5,3.5\n" + tail},
      {"a null leading integer", head + ",1.5,2.5,3.5,4.5\n" + tail},
      {"a repeat count", head + "7,2*1.5,3.5,4.5\n" + tail},
      {"a repeat of nulls", head + "7,1.5,2*,4.5\n" + tail},
      {"a quoted value", head + "7,'1.5',2.5,3.5,4.5\n" + tail},
      {"blank lines", head + "\n\n" + tail + "\n"},
      {"blank lines before a record that goes on", head + "\n \n7,1.5\n2.5,3.5,4.5\n" + tail},
      {"values left on the line a record went on to", head + "7,1.5,2.5\n3.5,4.5,5.5\n" + tail},
      {"a byte-order mark", "\xEF\xBB\xBF" + head + tail},
      {"a quoted value that is not a number", head + "7,1.5,\"a b\",3.5,4.5\n" + tail},
      {"blanks and tabs about the values", head + "  \t7 , 1.5\t,2.5 ,\t 3.5,4.5 \t\n" + tail},
      {"more values than asked for, and anything after them",
       head + "7,1.5,2.5,3.5,4.5,5.5,x/'y\n" + tail},
      {"CR LF line ends", "1,1.5,2.5,3.5,4.5\r\n2,1.5,2.5,3.5,4.5\r\n" + tail},
      {"lone CR line ends", "1,1.5,2.5,3.5,4.5\r2,1.5,2.5,3.5,4.5\r\r3,1,2,3,4\r" + tail},
      {"mixed line ends", head + "7,1,2,3,4\r\n\r8,1,2,3,4\n\r\n9,1,2,3,4\r" + tail},
      {"a CR as the last byte", head + "7,1,2,3,4\r"},
      {"a last line without a line end", head + "7,1,2,3,4"},
      {"a short last line without a line end", head + "7,1,2"},
      {"a value that is not a number", head + "7,1.5,abc,3.5,4.5\n" + tail},
      {"a leading integer that is not one", head + "7.5,1.5,2.5,3.5,4.5\n" + tail},
      {"a leading integer too large", head + "99999999999,1.5,2.5,3.5,4.5\n" + tail},
      {"a zero repeat count", head + "7,0*1.5,2.5,3.5,4.5\n" + tail},
      {"NPOINTS before the end of the file", head + tail, 9},
      {"NPOINTS at the hostile line", head + "7,1.5,2.5\n3.5,4.5\n" + tail, 6},
      {"a header skipped", "stamp,obs,sim\n" + head + tail, 100, 1},
      {"a skip over records that go on", head + "7,1.5,2.5\n3.5,4.5\n" + tail, 100, 3},
      {"an empty file", ""},
      {"only line ends", "\n\r\n\r\n"},
      {"a NUL byte", head + std::string("7,1.5,2.5\0,3.5,4.5\n", 20) + tail},
      {"every line with a value left over", plain_records(1, 40, 3)},
  };
}

TEST(ChunkedReading, HostileFilesReadAsTheSequentialReaderReadsThem) {
  for (const Hostile& file : hostile_files()) {
    SCOPED_TRACE(file.name);
    SeriesRun run;
    run.hyq = file.hyq;
    // With two reservoirs its records need five values as well, so the same text is just as
    // hostile to it.
    run.resin = file.hyq;  // resin.csv read the same way, alongside
    run.nflow = 2;
    run.nres = 2;
    run.npoints = file.npoints;
    run.nskip = file.nskip;
    // A regular line of the head is 18 bytes long, so these sizes run from single bytes to more
    // than two lines, with boundaries inside line ends, blanks and numbers.
    expect_same_in_chunks(run, every_size_up_to(48));
    // Once more with hyq.csv alone, where no second file is read beside it.
    run.nres = 0;
    expect_same_in_chunks(run, {1, 7, 20, 64});
  }
}

TEST(ChunkedReading, TheCapacityOfTheStoreHoldsInChunksToo) {
  // 30000 records: the store is full and one more read finds the end; 30001
  // records: the run fails, naming the file.
  for (const int32_t records : {30000, 30001}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    SeriesRun run;
    run.nflow = 1;
    run.nres = 1;
    // One more than the store holds, so that the limit is met by the store and not by the
    // settings.
    run.npoints = 30001;
    run.hyq = plain_records(1, records, 1);
    // Kept at 30000 in both rounds: the failure with 30001 records can then come from hyq.csv
    // alone.
    run.resin = plain_records(1, 30000, 1);
    const Outcome expected = read_run(run, kSequential);
    EXPECT_EQ(expected.failure.empty(), records == 30000) << expected.failure;
    for (size_t chunk : {size_t{4096}, size_t{65536}})
      EXPECT_TRUE(read_run(run, chunks_of(chunk, 4)) == expected) << "chunks of " << chunk;
  }
}

TEST(ChunkedReading, ALineLongerThanAChunkCanHoldIsLeftToTheSequentialReader) {
  SeriesRun run;
  run.nflow = 2;
  run.nres = 0;
  // The line grows to at least 3 x 2^19 = 1572864 bytes. Its first five values make a whole record
  // and the rest are left over, with regular records before and after it.
  std::string long_line = "7";
  while (long_line.size() < (size_t{3} << 19)) long_line += ",1.25";
  run.hyq = plain_records(1, 300, 2) + long_line + "\n" + plain_records(8, 300, 2);
  expect_same_in_chunks(run, {4096, kChunkBytes});
}

TEST(ChunkedReading, LongLinesMostlySkippedAreLeftToTheSequentialReader) {
  // A record of `values` values written on a line of `fields` of them.
  const auto line_of = [](int fields) {
    // The leading 1 counts as a field, and the separators alternate: line_of(3) is "1,12.345 6.5".
    // Two fields take 11 bytes, so 20000 of them make a line of about 110000 bytes.
    std::string line = "1";
    for (int i = 1; i < fields; ++i) line += i % 2 ? ",12.345" : " 6.5";
    return line + "\n";
  };
  struct Case {
    const char* what;
    std::string file;
    // The values a record takes, its leading integer included: 21 stands for 1 + 2 x 10.
    int64_t values;
    bool sequential;
  } cases[] = {
      {"short lines, every value taken", line_of(41) + line_of(41), 41, false},
      {"short lines, most values skipped", line_of(400) + line_of(400), 21, false},
      {"long lines, every value taken", line_of(8001) + line_of(8001), 8001, false},
      {"long lines, half the values taken", line_of(8000), 4001, false},
      {"long lines, most values skipped", line_of(20000) + line_of(20000), 21, true},
      {"long lines with CR LF ends, most skipped",
       line_of(20000).insert(line_of(20000).size() - 1, "\r"), 9001, true},
      {"a first line longer than a chunk may read", std::string(size_t{3} << 19, '7'), 1, true},
      {"a short last line without its end", "1,2.5,3.5", 3, false},
  };
  // Neither length nor skipping decides alone: 21 values of 400 on a short line stay with the
  // chunks, as do 4001 of 8000 on a long one, while 9001 of 20000 go to the sequential reader.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = memory_file(c.file);
    EXPECT_EQ(better_read_sequentially(fd, 0, c.values), c.sequential);
    ::close(fd);
  }
}

// ---------------------------------------------------------------------------
// The chunk reader itself: where it stops and where the rest begins

TEST(ChunkedReading, StopsAtTheFirstLineThatIsNotOneWholeRecord) {
  const std::string head = plain_records(1, 40, 1);
  struct Case {
    const char* name;
    std::string text;
    // Counts the records taken before the stop; resume is the offset of the first byte not taken,
    // so the two have to agree for nothing to be lost or read twice.
    int32_t reads;
    size_t resume;  // where the sequential reader goes on
  };
  // Values left over do not stop the chunks: records 41 and 42 take 15 + 7 = 22 bytes past the
  // head. A last line without a sure end does, a lone CR included, and is left whole from its
  // first byte.
  const Case cases[] = {
      {"every line whole", head, 40, head.size()},
      {"a continued record", head + "41,1.5\n2.5\n42,1,2\n", 40, head.size()},
      {"a slash", head + "41,1.5,/\n", 40, head.size()},
      {"values left over", head + "41,1.5,2.5,3.5\n42,1,2\n", 42, head.size() + 22},
      {"a last line without its end", head + "41,1,2", 40, head.size()},
      {"a CR at the end of the file", head + "41,1,2\r", 40, head.size()},
      {"CR LF", "1,1,2\r\n2,1,2\r\n", 2, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A chunk of 1 byte is shorter than any line here, and 1000 bytes hold each of these files
    // whole; the stop must not depend on the size.
    for (const size_t chunk : {size_t{1}, size_t{5}, size_t{64}, size_t{1000}}) {
      SeriesStore store(1, 30000);
      const int fd = memory_file(c.text);
      std::vector<WholeRecordJob> jobs(1);
      jobs[0].fd = fd;
      jobs[0].begin = 0;
      jobs[0].end = static_cast<int64_t>(c.text.size());
      jobs[0].pairs = 1;
      jobs[0].points = 30000;
      // The address of the first element, as points count from 1.
      jobs[0].junk = &store.JUNK(1);
      read_whole_records(jobs, store, 3, chunk);
      ::close(fd);
      EXPECT_EQ(jobs[0].reads, c.reads) << "chunks of " << chunk;
      EXPECT_EQ(jobs[0].resume, static_cast<int64_t>(c.resume)) << "chunks of " << chunk;
      // Looks at point 40, or at point 2 in the CR LF case, which has no more. Record 40 of the
      // head begins "40,40.1", and record 2 of the other text has 1 as its observed value.
      EXPECT_EQ(store.ACT(1, 40 < c.reads ? 40 : c.reads), c.reads == 2 ? 1.0f : 40.1f);
    }
  }
}

// The hand-over between the sequential reader and the chunks: where the
// record after the one just read begins, and reading on from there.
TEST(ChunkedReading, TheRecordSourceTellsWhereTheNextRecordBeginsAndGoesOnThere) {
  // A text of block - 1 bytes and a CR fills one such read exactly, so whether an LF belongs to
  // that line end is not known until more is read.
  const size_t block = size_t{1} << 18;  // what the source reads at once
  struct Case {
    const char* name;
    std::string text;
    size_t records_read;  // before asking where the next begins
    std::string next;     // the record read after going on there
  };
  // Longer than the source's window for a record, so the next record begins beyond what was handed
  // over as this one's text.
  const std::string long_line(kRecordWindow + 1000, 'x');
  const Case cases[] = {
      {"LF", "a\nb\nc\n", 1, "b"},
      {"CR LF", "a\r\nb\r\n", 1, "b"},
      {"lone CR", "a\rb\r", 1, "b"},
      {"a CR as the last byte read so far, then LF", std::string(block - 1, 'x') + "\r\nb\n", 1,
       "b"},
      {"a CR as the last byte read so far, then a record", std::string(block - 1, 'x') + "\rb\n", 1,
       "b"},
      {"a record longer than the window, of which a part is read", long_line + "\nb\n", 1, "b"},
      {"nothing read yet", "a\nb\n", 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSource source(memory_file(c.text), "hyq.csv", true);
    PaddedRecord record;
    for (size_t k = 0; k < c.records_read; ++k)
      ASSERT_EQ(source.next_record(record), RecordSource::Next::kRecord);
    // Checked twice: against the text itself, and by going on from there. An offset between CR and
    // LF would give an empty record in place of "b".
    const int64_t offset = source.next_record_offset();
    ASSERT_GE(offset, 0);
    EXPECT_EQ(c.text.substr(static_cast<size_t>(offset), c.next.size()), c.next);
    source.resume_at(offset);
    ASSERT_EQ(source.next_record(record), RecordSource::Next::kRecord);
    EXPECT_EQ(record.text(), c.next);
  }
  // A pipe cannot be read from another place.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Four bytes fit in the pipe's buffer, so the write does not wait for a reader. Closing the
  // write end then lets the source see the end of the data.
  ASSERT_EQ(::write(ends[1], "a\nb\n", 4), 4);
  ::close(ends[1]);
  RecordSource pipe(ends[0], "hyq.csv", true);
  PaddedRecord record;
  ASSERT_EQ(pipe.next_record(record), RecordSource::Next::kRecord);
  // -1 tells the caller to stay with the sequential reader. Asking must not disturb the source:
  // the next record is still "b".
  EXPECT_EQ(pipe.next_record_offset(), -1);
  ASSERT_EQ(pipe.next_record(record), RecordSource::Next::kRecord);
  EXPECT_EQ(record.text(), "b");
}

}  // namespace
}  // namespace vetra::testing
