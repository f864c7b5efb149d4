// --netcdf FILE --obs-var NAME --sim-var NAME [--station-var NAME]: the
// flows of a NetCDF file (written here by ncgen from CDL text) must give
// every output of a run on the hyq.csv holding the same pairs; a file that
// cannot be read so fails the run saying why.

#include "input/netcdf_series.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

// Checks the NetCDF reader at two levels. Most tests have ncgen build a file in a scratch
// directory, run the vetra binary on it and compare status, messages and outputs with a reference
// run or with expected text; the calendar test calls netcdf_records directly and compares the
// records it hands out. Tests that need ncgen ask can_write_netcdf first and skip without it,
// while the test of the options needs no file and runs in every build. Each case has scratch
// directories of its own, so no output carries over from one case to the next.
constexpr const char* kNcgen = "/usr/bin/ncgen";

// Writes `name` in `dir` from CDL text, as netCDF-3 or netCDF-4.
void write_netcdf(const ScratchDir& dir, const std::string& name, const std::string& cdl,
                  bool netcdf4 = false) {
  // The CDL stays beside the result under the longer name, so writing f.nc also leaves f.nc.cdl in
  // the directory.
  dir.write(name + ".cdl", cdl);
  // The command goes through a shell, hence the single quotes that keep a path with blanks in one
  // piece; the path itself must hold no single quote. For f.nc as netCDF-4 it is: /usr/bin/ncgen
  // -k nc4 -o 'DIR/f.nc' 'DIR/f.nc.cdl'.
  const std::string command = std::string(kNcgen) + (netcdf4 ? " -k nc4" : "") + " -o '" +
                              dir.file(name) + "' '" + dir.file(name + ".cdl") + "'";
  // A fatal assertion leaves only this function, not the test that called it. The CDL is printed
  // because ncgen's complaint refers to that text.
  ASSERT_EQ(std::system(command.c_str()), 0) << cdl;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty: an empty string is found at every position and the loop would
  // not end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Two separate conditions: vetra must be built with NetCDF to read the files, and ncgen must be
// executable here to write them.
bool can_write_netcdf() { return netcdf_support() && ::access(kNcgen, X_OK) == 0; }

// A daily file over (time, station): station names as characters, single
// flows, a _FillValue of -9999 and one of NaN.
const std::string kDaily = R"(netcdf daily {
dimensions:
  time = UNLIMITED ;
  station = 2 ;
  name_length = 6 ;
variables:
  double time(time) ;
    time:units = "days since 2011-06-30 00:00:00" ;
    time:calendar = "proleptic_gregorian" ;
  char station(station, name_length) ;
  float qobs(time, station) ;
    qobs:_FillValue = -9999.f ;
  float qsim(time, station) ;
    qsim:_FillValue = NaNf ;
data:
  time = 1, 2, 3, 4, 5 ;
  station = "Tay", "Dee" ;
  qobs = 1.5, 10, 2.5, -9999, 3, 12.5, 2, 9, 0.1, 11 ;
  qsim = 1.25, 9.5, 2, 11.75, 2.75, NaN, 2.5, 8.25, 0.2, 10.5 ;
}
)";
// The pairs of kDaily, worked out by hand. The station varies fastest there, so qobs reads Tay,
// Dee, Tay, Dee: its fourth value, -9999, is Dee's on the second day and becomes NaN. Time 1
// counts from 2011-06-30 and so is 2011-07-01.
const std::string kDailyHyq =
    "time,Tay_obs,Tay_sim,Dee_obs,Dee_sim\n"
    "2011-07-01,1.5,1.25,10,9.5\n"
    "2011-07-02,2.5,2,NaN,11.75\n"
    "2011-07-03,3,2.75,12.5,NaN\n"
    "2011-07-04,2,2.5,9,8.25\n"
    "2011-07-05,0.1,0.2,11,10.5\n";

// An hourly file over (station, time), netCDF-4: names as strings, flows
// packed in shorts (scale_factor, add_offset), a missing_value.
const std::string kHourly = R"(netcdf hourly {
dimensions:
  station = 2 ;
  time = 4 ;
variables:
  string gauge(station) ;
  int time(time) ;
    time:units = "minutes since 2011-07-01T00:00:00Z" ;
  short obs(station, time) ;
    obs:scale_factor = 0.5 ;
    obs:add_offset = 1. ;
    obs:missing_value = -1s ;
  short sim(station, time) ;
    sim:scale_factor = 0.5 ;
    sim:add_offset = 1. ;
data:
  gauge = "Tay", "Dee" ;
  time = 0, 60, 120, 180 ;
  obs = 1, 3, -1, 2, 18, 20, 23, 16 ;
  sim = 0, 2, 4, 3, 17, 22, 22, 15 ;
}
)";
// The pairs of kHourly, unpacked as stored * 0.5 + 1: Tay's first obs is 1 * 0.5 + 1 = 1.5, Dee's
// is 18 * 0.5 + 1 = 10. The missing_value is compared with the stored number, so -1 gives NaN and
// not 0.5. The time varies fastest, so the first four values are all Tay's.
const std::string kHourlyHyq =
    "time,Tay_obs,Tay_sim,Dee_obs,Dee_sim\n"
    "2011-07-01 00:00,1.5,1,10,9.5\n"
    "2011-07-01 01:00,2.5,2,11,12\n"
    "2011-07-01 02:00,NaN,3,12.5,12\n"
    "2011-07-01 03:00,2,2.5,9,8.5\n";

TEST(NetcdfSeries, EveryOutputIsThatOfTheSameHyq) {
  if (!can_write_netcdf()) GTEST_SKIP() << "a build without NetCDF, or no ncgen (netcdf-bin)";
  // Both runs get the same fixed time stamp, so outputs that carry one cannot differ by the moment
  // of the run.
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=0"};
  struct Case {
    const char* what;
    std::string cdl;
    bool netcdf4;
    std::string hyq;
    // The settings go to both runs; the variables go to the NetCDF run alone, as the reference
    // reads its flows from hyq.csv.
    std::vector<std::string> settings, variables;
  } cases[] = {
      {"daily, (time, station), _FillValue",
       kDaily,
       false,
       kDailyHyq,
       {"--interval", "daily", "--missing", "nan"},
       {"--obs-var", "qobs", "--sim-var", "qsim"}},
      {"the same under the legacy rule",
       kDaily,
       false,
       kDailyHyq,
       {"--interval", "daily", "--by", "month", "--periods-csv", "p.csv"},
       {"--obs-var", "qobs", "--sim-var", "qsim"}},
      {"hourly, (station, time), packed, netCDF-4",
       kHourly,
       true,
       kHourlyHyq,
       {"--interval", "hourly", "--missing", "nan"},
       {"--obs-var", "obs", "--sim-var", "sim", "--station-var", "gauge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> settings = with({"-y", "--csv", "t.csv"}, c.settings);
    ScratchDir reference;
    reference.write("hyq.csv", c.hyq);
    const RunResult expected = run_binary(reference, "", settings, epoch);
    // Without a good reference there is nothing to compare with, so the test stops here.
    ASSERT_EQ(expected.status, 0) << expected.err;
    // This directory has no hyq.csv, so equal outputs can only come from the flows of the NetCDF
    // file.
    ScratchDir dir;
    write_netcdf(dir, "f.nc", c.cdl, c.netcdf4);
    for (const bool from_input : {false, true}) {
      SCOPED_TRACE(from_input ? "--netcdf -" : "--netcdf FILE");
      // When the file is named "-", its bytes are passed as the standard input of the run;
      // otherwise that input is empty.
      const std::string contents = from_input ? dir.read("f.nc") : std::string();
      const RunResult run = run_binary(
          dir, contents, with(with(settings, c.variables), {"--netcdf", from_input ? "-" : "f.nc"}),
          epoch);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, expected.out);
      // The warnings name the file read.
      EXPECT_EQ(run.err, replaced(expected.err, "hyq.csv", from_input ? "standard input" : "f.nc"));
      for (const std::string file : {"t.csv", "vetra.txt", "vetra_means.csv"})
        EXPECT_EQ(dir.read(file), reference.read(file)) << file;
      // Only the case with --periods-csv writes this file, so the reference decides whether to
      // compare it.
      if (reference.exists("p.csv")) {
        EXPECT_EQ(dir.read("p.csv"), reference.read("p.csv"));
      }
    }
  }
}

// A file of one station, its time and flows in the units and calendar given.
std::string one_station(const std::string& units, const std::string& calendar,
                        const std::string& times) {
  // The time dimension is fixed at 3, so `times` should list three values to go with the three
  // flows. An empty calendar leaves the attribute out altogether, which tests the default.
  return "netcdf t {\ndimensions:\n  time = 3 ;\nvariables:\n  double time(time) ;\n"
         "    time:units = \"" +
         units + "\" ;\n" +
         (calendar.empty() ? "" : "    time:calendar = \"" + calendar + "\" ;\n") +
         "  double q(time) ;\n  double s(time) ;\ndata:\n  time = " + times +
         " ;\n  q = 1, 2, 3 ;\n  s = 1.5, 2.5, 3.5 ;\n}\n";
}

// The cases turn on the leap day: one day after 2012-02-28 is 02-29 in the standard calendar but
// 03-01 in noleap. In 365_day, 424 days from 2000-1-1 are one year of 365 and 59 more, the 31 of
// January and 28 of February, hence 2001-03-01.
TEST(NetcdfSeries, TheTimesFollowTheirUnitsAndCalendar) {
  if (!can_write_netcdf()) GTEST_SKIP() << "a build without NetCDF, or no ncgen (netcdf-bin)";
  struct Case {
    std::string units, calendar, times;
    // Hourly records carry the hour and minute after the date; daily ones carry the date alone.
    bool hourly;
    std::string records;
  } cases[] = {
      {"days since 1980-10-01", "", "0, 1, 2", false,
       "1980-10-01,1,1.5\n1980-10-02,2,2.5\n1980-10-03,3,3.5\n"},
      {"days since 2012-02-28", "standard", "0, 1, 2", false,
       "2012-02-28,1,1.5\n2012-02-29,2,2.5\n2012-03-01,3,3.5\n"},
      {"days since 2012-02-28", "gregorian", "0, 1, 2", false,
       "2012-02-28,1,1.5\n2012-02-29,2,2.5\n2012-03-01,3,3.5\n"},
      {"days since 2012-02-28", "noleap", "0, 1, 2", false,
       "2012-02-28,1,1.5\n2012-03-01,2,2.5\n2012-03-02,3,3.5\n"},
      {"days since 2000-1-1", "365_day", "365, 424, 730", false,
       "2001-01-01,1,1.5\n2001-03-01,2,2.5\n2002-01-01,3,3.5\n"},
      {"hours since 1999-12-31 23:00:00", "", "0, 1, 25", true,
       "1999-12-31 23:00,1,1.5\n2000-01-01 00:00,2,2.5\n2000-01-02 00:00,3,3.5\n"},
      {"seconds since 2011-07-01 UTC", "", "3600, 7200, 10800", true,
       "2011-07-01 01:00,1,1.5\n2011-07-01 02:00,2,2.5\n2011-07-01 03:00,3,3.5\n"},
      {"days since 2011-07-01", "", "0, 0.041666666666666664, 0.08333333333333333", true,
       "2011-07-01 00:00,1,1.5\n2011-07-01 01:00,2,2.5\n2011-07-01 02:00,3,3.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units + " " + c.calendar);
    ScratchDir dir;
    write_netcdf(dir, "t.nc", one_station(c.units, c.calendar, c.times));
    // The records may arrive in several parts; joining them here keeps the check independent of
    // where they are cut.
    std::string records;
    const NetcdfSeries found =
        netcdf_records(dir.file("t.nc"), nullptr, {"q", "s", ""}, c.hourly, 2,
                       [&records](std::string_view part) { records += part; });
    EXPECT_EQ(found.failure, "");
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(found.stations, 1);
    // The flows are over time alone and no station variable is given, so there is one station and
    // it has no name.
    EXPECT_FALSE(found.named);
  }
}

TEST(NetcdfSeries, AFileThatCannotBeReadSaysWhy) {
  if (!can_write_netcdf()) GTEST_SKIP() << "a build without NetCDF, or no ncgen (netcdf-bin)";
  // The pieces are joined in CDL's order: head, "variables:", declarations, data. The head opens a
  // brace that each case closes itself, and declares `n` for the cases that need a dimension that
  // is neither time nor station.
  const std::string head = "netcdf e {\ndimensions:\n  time = 2 ;\n  station = 1 ;\n  n = 3 ;\n";
  // It ends within the attributes of time, so a case can add a calendar right after it.
  const std::string time = "  double time(time) ;\n    time:units = \"days since 2011-07-01\" ;\n";
  const std::string flows = "  float q(time, station) ;\n  float s(time, station) ;\n";
  const std::string data = "data:\n  time = 0, 1 ;\n  q = 1, 2 ;\n  s = 1, 2 ;\n";
  struct Case {
    const char* what;
    std::string cdl;  // empty: not a NetCDF file at all
    // The names for --obs-var and --sim-var, both required, then optionally the one for
    // --station-var.
    std::vector<std::string> variables;
    // Only the reason; the check adds the prefix that names the option and the file.
    std::string err;
  } cases[] = {
      {"not a NetCDF file",
       "",
       {"q", "s"},
       "not a NetCDF file the library can open: NetCDF: Unknown file format"},
      {"a variable it has not",
       head + "variables:\n" + time + flows + data + "}\n",
       {"q", "sim"},
       "it has no variable 'sim' (--sim-var); its variables are 'time', 'q', 's'"},
      {"flows over three dimensions",
       head + "variables:\n" + time +
           "  float q(time, station, n) ;\n  float s(time, station, n) ;\n}\n",
       {"q", "s"},
       "its variable 'q' is over (time, station, n), not (time, station) or "
       "(station, time)"},
      {"flows over other dimensions",
       head + "variables:\n" + time + "  float q(time, station) ;\n  float s(time, n) ;\n}\n",
       {"q", "s"},
       "its variables 'q' (time, station) and 's' (time, n) are not over the same dimensions"},
      {"a time without units",
       head + "variables:\n  double time(time) ;\n" + flows + "}\n",
       {"q", "s"},
       "no dimension of 'q' (time, station) is a time: a coordinate variable of its name with "
       "CF units, such as 'days since 1980-10-01'"},
      {"a calendar it does not read",
       head + "variables:\n" + time + "    time:calendar = \"360_day\" ;\n" + flows + "}\n",
       {"q", "s"},
       "the calendar '360_day' of its time is not one the tool reads (standard, gregorian, "
       "proleptic_gregorian, noleap or 365_day)"},
      {"units of weeks",
       head + "variables:\n  double time(time) ;\n    time:units = \"weeks since 2011-07-01\" ;\n" +
           flows + "}\n",
       {"q", "s"},
       "the units 'weeks since 2011-07-01' of its time are not CF's 'UNIT since DATE' (a unit "
       "of days, hours, minutes or seconds), such as 'days since 1980-10-01'"},
      {"a station variable over the time",
       head + "variables:\n" + time + flows + "  int id(time) ;\n" + data + "  id = 1, 2 ;\n}\n",
       {"q", "s", "id"},
       "its station variable 'id' is not over the stations ('station')"},
      {"a time between minutes",
       head +
           "variables:\n  double time(time) ;\n    time:units = \"seconds since 2011-07-01\" ;\n" +
           flows + "data:\n  time = 0, 30 ;\n}\n",
       {"q", "s"},
       "its time 2 is not on a whole minute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // Plain CSV text under the .nc name: the file exists and can be read, so the failure must come
    // from its contents.
    if (c.cdl.empty()) {
      dir.write("e.nc", "time,q,s\n1,2,3\n");
    } else {
      write_netcdf(dir, "e.nc", c.cdl);
    }
    std::vector<std::string> args = {"-yq",          "--interval", "daily",
                                     "--netcdf",     "e.nc",       "--obs-var",
                                     c.variables[0], "--sim-var",  c.variables[1]};
    if (c.variables.size() > 2) args = with(args, {"--station-var", c.variables[2]});
    const RunResult run = run_binary(dir, "", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vetra: --netcdf e.nc: " + c.err + "\n");
    // A failed run must not leave a report behind.
    EXPECT_FALSE(dir.exists("vetra.txt"));
  }
}

// These errors are in the command line itself and are found before any file is opened: f.nc never
// exists, yet no message complains of it.
TEST(NetcdfSeries, TheOptionsGoTogether) {
  const std::string more = "\nTry 'vetra --help' for more information.\n";
  struct Case {
    // The first argument matters: in a build without NetCDF, a case that starts with --netcdf
    // expects the message about missing support instead of its own.
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--netcdf", "f.nc", "--interval", "daily", "--obs-var", "q"},
       "vetra: --netcdf needs the variables of the flows: --obs-var NAME and --sim-var NAME"},
      {{"--sim-var", "s"},
       "vetra: --sim-var names a variable of --netcdf FILE, which is not given"},
      {{"--netcdf", "f.nc", "--obs-var", "q", "--sim-var", "s", "--interval", "daily", "--stations",
        "2"},
       "vetra: --netcdf gives the stations: those of its variables, not --stations"},
      {{"--netcdf", "f.nc", "--obs-var", "q", "--sim-var", "s"},
       "vetra: --netcdf needs the interval: --interval I"},
      {{"--netcdf", "f.nc", "--obs-var", "q", "--sim-var", "s", "--interval", "daily", "--long",
        "l.csv"},
       "vetra: --netcdf is read in place of --long FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ScratchDir dir;
    const RunResult run = run_binary(dir, "", c.args);
    // Misuse of the options exits with 2, unlike a file that cannot be read, which exits with 1.
    EXPECT_EQ(run.status, 2);
    // A build without NetCDF says so first.
    EXPECT_EQ(run.err, netcdf_support() || c.args.front() != "--netcdf"
                           ? c.err + more
                           : "vetra: --netcdf: this build of vetra has no NetCDF support (it was "
                             "built without netCDF-C, Debian's libnetcdf-dev)" +
                                 more);
    EXPECT_TRUE(dir.names().empty());
  }
}

}  // namespace
}  // namespace vetra::testing
