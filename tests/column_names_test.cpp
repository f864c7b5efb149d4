// Location names from header lines: the markers of observed and simulated
// columns, CSV quoting, and lines that are no header.

#include "input/column_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
