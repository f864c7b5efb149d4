// Whole series records in the layouts files are written in, read with
// real_pairs and one target at a time: both must give strtof's value for
// every field.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "input/free_form_reader.h"
#include "input/record_source.h"
#include "memory_file.h"

namespace vetra {
namespace {

using memory_files::memory_file;

// Reads the records of `text` (a leading integer, then `pairs` pairs each)
// with real_pairs and one target at a time; every value must be the one
// `expected` holds for it (obs1, sim1, obs2, ...), bit for bit.
void expect_records_read(const std::string& text, const std::vector<std::vector<float>>& expected,
                         int pairs) {
  for (bool in_pairs : {true, false}) {
    RecordSource source(memory_file(text), "test", true);
    FreeFormReader reader(source);
    for (const auto& values : expected) {
      int32_t junk = 0;
      std::vector<float> act(pairs, -7.0f), sim(pairs, -7.0f);
      reader.begin();
      ASSERT_EQ(reader.integer(junk), 0);
      if (in_pairs) {
        ASSERT_EQ(reader.real_pairs(act.data(), sim.data(), pairs), 0);
      } else {
        for (int k = 0; k < pairs; ++k) {
          ASSERT_EQ(reader.real(act[k]), 0);
          ASSERT_EQ(reader.real(sim[k]), 0);
        }
      }
      ASSERT_EQ(reader.end(), 0);
      for (int k = 0; k < 2 * pairs; ++k) {
        const float got = k % 2 ? sim[k / 2] : act[k / 2];
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(values[k]))
            << "value " << k << (in_pairs ? " in pairs" : " one at a time");
      }
    }
  }
}

TEST(SeriesRecordForms, SeparatorLayoutsGiveTheSameValues) {
  const char* const separators[] = {",", ", ", " ,", " , ", ",  ", " ", "  ", "\t", ",\t"};
  const char* const formats[] = {"%.3f", "%.2f", "%.1f", "%.4f", "%.0f", "%.6f", "%g", "%.3e"};
  std::mt19937 random(7);
  for (const char* separator : separators) {
    for (const char* format : formats) {
      SCOPED_TRACE(std::string("separator '") + separator + "' format " + format);
      constexpr int kPairs = 60;
      std::string text;
      std::vector<std::vector<float>> expected;
      for (int record = 0; record < 20; ++record) {
        std::vector<float> values;
        text += std::to_string(2011070100 + record);
        for (int k = 0; k < 2 * kPairs; ++k) {
          char field[64];
          double value = std::ldexp(static_cast<double>(random() % 100000), -7) *
                         std::pow(10.0, static_cast<int>(random() % 7));
          if (random() % 13 == 0) value = -1.0;
          std::snprintf(field, sizeof field, format, value);
          text += separator;
          text += field;
          values.push_back(std::strtof(field, nullptr));
        }
        if (record % 3 == 0) text += separator;  // a separator before the record end
        text += "\n";
        expected.push_back(values);
      }
      expect_records_read(text, expected, kPairs);
    }
  }
}

// The common layouts of series files, each in the common number forms, in
// records of 400 locations as a full-size run reads them: every value must be
// strtof's, bit for bit, read in pairs and one target at a time.
TEST(SeriesRecordForms, CommonLayoutsOfFullRecordsGiveStrtofsValues) {
  // How a field is laid out after the one before it.
  struct Layout {
    const char* name;
    const char* format;  // of the separator and the field's text
  };
  const Layout layouts[] = {
      {"compact", ",%s"},
      {"fixed, blanks after the commas", ",%8s"},
      {"fixed, blanks before the commas", ",%-8s"},
      {"blanks", " %s"},
      {"tabs", "\t%s"},
  };
  // How a value is written; `value` is a flow from 0 to some 10^5.
  struct Form {
    const char* name;
    void (*write)(char* field, double value, uint32_t chance);
  };
  const Form forms[] = {
      {"0 decimals", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%.0f", v); }},
      {"1 decimal", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%.1f", v); }},
      {"2 decimals", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%.2f", v); }},
      {"3 decimals", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%.3f", v); }},
      {"4 decimals", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%.4f", v); }},
      {"either sign",
       [](char* f, double v, uint32_t c) { std::snprintf(f, 32, "%.3f", c % 2 ? -v : v); }},
      {"8 digits and more",
       [](char* f, double v, uint32_t) {
         std::snprintf(f, 32, "%.4f", 2000.0 + std::fmod(v * 7.0, 3000.0));
       }},
      {"full precision",
       [](char* f, double v, uint32_t) {
         std::snprintf(f, 32, "%.17g", static_cast<double>(static_cast<float>(v)));
       }},
      {"exponent", [](char* f, double v, uint32_t) { std::snprintf(f, 32, "%e", v); }},
      {"missing values and NaN mixed in",
       [](char* f, double v, uint32_t c) {
         if (c % 20 == 0) {
           std::snprintf(f, 32, "-1.0");
         } else if (c % 20 == 1) {
           std::snprintf(f, 32, "NaN");
         } else {
           std::snprintf(f, 32, "%.3f", v);
         }
       }},
  };
  constexpr int kPairs = 400;
  std::mt19937 random(15);
  for (const Layout& layout : layouts) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(layout.name) + ", " + form.name);
      std::string text;
      std::vector<std::vector<float>> expected;
      for (int record = 0; record < 12; ++record) {
        std::vector<float> values;
        text += std::to_string(2011070100 + record);
        for (int k = 0; k < 2 * kPairs; ++k) {
          char field[32], laid_out[48];
          const double value = std::ldexp(static_cast<double>(random() % 1000000), -10) *
                               std::pow(10.0, static_cast<int>(random() % 5) - 2);
          form.write(field, value, static_cast<uint32_t>(random()));
          std::snprintf(laid_out, sizeof laid_out, layout.format, field);
          text += laid_out;
          values.push_back(std::strtof(field, nullptr));
        }
        text += "\n";
        expected.push_back(values);
      }
      expect_records_read(text, expected, kPairs);
    }
  }
}

}  // namespace
}  // namespace vetra
