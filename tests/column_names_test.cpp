// Location names from header lines: the markers of observed and simulated
// columns, CSV quoting, and lines that are no header.

#include "input/column_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/statistic_columns.h"
#include "run_harness.h"

namespace vetra {
namespace {

using Names = std::vector<std::string>;

TEST(ColumnNames, PairsOfColumnsNameTheirLocations) {
  struct Case {
    const char* line;
    int32_t locations;
    std::optional<Names> names;
  } cases[] = {
      {"Date,Qobs1,Qsim1,Qobs2,Qsim2", 2, Names{"1", "2"}},
      {"Date,Q1obs,Q1sim,Q2obs,Q2sim\r\n", 2, Names{"Q1", "Q2"}},
      {"time,Thames_obs,Thames_sim,Severn-OBS,Severn-SIM", 2, Names{"Thames", "Severn"}},
      {"t,obs_A,sim_A,B_o,B_s", 2, Names{"A", "B"}},
      {"stamp,QOBS_upper,QSIM_upper", 1, Names{"upper"}},
      {"stamp,gauge 1 observed,gauge 1 modelled", 1, Names{"gauge 1 observed"}},  // no marker
      {"stamp,Aobs,Bsim", 1, Names{"Aobs"}},  // the marker, but not the rest, is shared
      {"stamp,obs,sim", 1, Names{"obs"}},     // nothing left once it is taken away
      {"\"date\",\"Tay, lower_obs\",\"Tay, lower_sim\"", 1, Names{"Tay, lower"}},
      {"date,\"say \"\"hi\"\"_o\",\"say \"\"hi\"\"_s\"", 1, Names{"say \"hi\""}},
      {"date,<script>_o,<script>_s", 1, Names{"<script>"}},
      {"date,\xe9t\xe9_obs,\xe9t\xe9_sim", 1, Names{"\xe9t\xe9"}},
      {"Date Q1obs Q1sim", 1, Names{"Q1"}},  // blank-separated
      {"date,a,a,a,a", 2, Names{"a", "a"}},  // duplicates stay as they are
      // No header: too few or too many fields, or numbers among them.
      {"Date,Qobs1,Qsim1", 2, std::nullopt},
      {"Date,Qobs1,Qsim1,Qobs2,Qsim2,extra", 2, std::nullopt},
      {"2011070100,1.5,1.25", 1, std::nullopt},
      {"Date,1.5,Qsim1", 1, std::nullopt},
      {"", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(location_names(c.line, c.locations), c.names);
  }
}

TEST(ColumnNames, FieldsOfCsvLines) {
  EXPECT_EQ(header_fields("a, b ,\"c,d\",,e"), (Names{"a", "b", "c,d", "", "e"}));
  EXPECT_EQ(header_fields("a\tb  c"), (Names{"a", "b", "c"}));
  EXPECT_EQ(header_fields("\"x\"\"y\",z"), (Names{"x\"y", "z"}));
  EXPECT_TRUE(looks_like_number("1e5"));
  EXPECT_TRUE(looks_like_number("-0.25"));
  EXPECT_FALSE(looks_like_number("Q1"));
  EXPECT_FALSE(looks_like_number(""));
}

}  // namespace
}  // namespace vetra

namespace vetra::testing {
namespace {

TEST(ColumnNames, TheTableNamesTheStationsOfTheHeaderLine) {
  struct Case {
    const char* what;
    const char* config;
    const char* header;       // the first line of hyq.csv
    const char* first_names;  // the name fields of locations 1 and 2, as the CSV writes them
  } cases[] = {
      {"names after markers", "2\n0\n1\n1 30000\n", "Date,Qobs_Tay,Qsim_Tay,Dee_obs,Dee_sim",
       "Tay,Dee"},
      {"a name with a comma and quotes, as CSV text", "2\n0\n1\n1 30000\n",
       "Date,\"Tay, \"\"upper\"\"_o\",\"Tay, \"\"upper\"\"_s\",b_o,b_s",
       "\"Tay, \"\"upper\"\"\",b"},
      {"names a spreadsheet would run as formulas, as text", "2\n0\n1\n1 30000\n",
       "Date,=HYPERLINK(x)_obs,=HYPERLINK(x)_sim,@cmd_obs,@cmd_sim", "'=HYPERLINK(x),'@cmd"},
      {"a control character and an invalid byte", "2\n0\n1\n1 30000\n",
       "Date,T\x1b[2Jay_obs,T\x1b[2Jay_sim,D\xff"
       "ee_obs,D\xff"
       "ee_sim",
       "T\\x1b[2Jay,D\xef\xbf\xbd"
       "ee"},
      {"a header of the wrong width: no names", "2\n0\n1\n1 30000\n", "Date,Qobs1,Qsim1", ","},
      {"no record skipped: no header", "2\n0\n1\n0 30000\n", "1,1.0,1.0,2.0,2.0", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("vetra_config.txt", c.config);
    dir.write("hyq.csv", std::string(c.header) + "\n2,1.5,1.25,10.0,9.5\n3,2.5,2.0,11.0,8.0\n");
    const RunResult result = run_binary(dir, "", {"-yq", "--csv", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u);
    // The name is the 21st field, after 20 that hold no comma.
    const auto name_field = [](const std::string& line) {
      size_t at = 0;
      for (int i = 0; i < 20; ++i) at = line.find(',', at) + 1;
      std::string rest = line.substr(at);
      // Up to the comma before fhv: a quoted name may hold commas.
      size_t end = 0;
      if (!rest.empty() && rest[0] == '"') {
        end = 1;
        while (end < rest.size() &&
               !(rest[end] == '"' && (end + 1 >= rest.size() || rest[end + 1] != '"')))
          end += rest[end] == '"' ? 2 : 1;
        ++end;
      } else {
        end = rest.find(',');
      }
      return rest.substr(0, end);
    };
    EXPECT_EQ(name_field(lines[1]) + "," + name_field(lines[2]), c.first_names);
  }
}

// A name as the tables write it: text to any CSV reader and spreadsheet,
// valid UTF-8 and on one line.
TEST(ColumnNames, NamesAreWrittenAsTextThatASpreadsheetDoesNotRun) {
  struct Case {
    std::string name, field;
  } cases[] = {
      {"Tay", "Tay"},
      {"T\xc3\xa2y", "T\xc3\xa2y"},  // valid UTF-8 as it is
      {"=1+2", "'=1+2"},
      {"+Tay", "'+Tay"},
      {"-Tay", "'-Tay"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=A1,B1", "\"'=A1,B1\""},
      {"Tay, \"upper\"", "\"Tay, \"\"upper\"\"\""},
      {" Tay", "\" Tay\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\xff", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
      {"T\xe2\x82", "T\xef\xbf\xbd\xef\xbf\xbd"},  // cut short
      {"\xf0\x9f\x8c\x8a", "\xf0\x9f\x8c\x8a"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_text(c.name), c.field) << c.name;
}

TEST(ColumnNames, AHeaderOfResinCsvNamesTheReservoirsInARunWithOptions) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n2\n1\n1 30000\n");
  dir.write("hyq.csv", "Date,Q_o,Q_s\n1,1.5,1.25\n2,2.5,2.0\n3,3.0,3.5\n");
  dir.write("resin.csv",
            "Date,Lake_obs,Lake_sim,\"Res, B_obs\",\"Res, B_sim\"\n"
            "1,4.0,3.5,1.0,1.5\n2,5.0,5.5,2.0,2.5\n3,6.0,5.0,3.0,2.0\n");
  const RunResult result = run_binary(dir, "", {"-y", "--csv", "-"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Normal ending\n");  // no warning: the header is no data record
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_GE(lines.size(), 4u);
  const std::string table = result.out.substr(result.out.find("location,kind,"));
  const std::vector<std::string> rows = lines_of(table);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].rfind("1,station,3,", 0), 0u);
  EXPECT_EQ(rows[2].rfind("2,reservoir,3,", 0), 0u);  // every record read
  EXPECT_NE(rows[2].find(",Lake,"), std::string::npos);
  EXPECT_NE(rows[3].find(",\"Res, B\","), std::string::npos);
  // The end of the reading is told by the file's own line numbers.
  EXPECT_NE(result.out.find(" end of data in line" + free_form_integer(5) + "\n"),
            std::string::npos);

  // Without options the run is the legacy tool: the header is a record
  // like any other, the reading of resin.csv stops at it, and no point is
  // left for any statistic.
  const RunResult legacy = run_binary(dir, "y\n", {});
  EXPECT_EQ(legacy.status, 0);
  EXPECT_NE(legacy.out.find(" end of data in line" + free_form_integer(1) + "\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("vetra.txt").find("Lakes/Reservoir inflows"), std::string::npos);
}

}  // namespace
}  // namespace vetra::testing
