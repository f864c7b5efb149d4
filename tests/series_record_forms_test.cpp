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
      for (bool in_pairs : {true, false}) {
        RecordSource source(memory_file(text), "test", true);
        FreeFormReader reader(source);
        for (const auto& values : expected) {
          int32_t junk = 0;
          std::vector<float> act(kPairs, -7.0f), sim(kPairs, -7.0f);
          reader.begin();
          ASSERT_EQ(reader.integer(junk), 0);
          if (in_pairs) {
            ASSERT_EQ(reader.real_pairs(act.data(), sim.data(), kPairs), 0);
          } else {
            for (int k = 0; k < kPairs; ++k) {
              ASSERT_EQ(reader.real(act[k]), 0);
              ASSERT_EQ(reader.real(sim[k]), 0);
            }
          }
          ASSERT_EQ(reader.end(), 0);
          for (int k = 0; k < kPairs; ++k) {
            ASSERT_EQ(std::bit_cast<uint32_t>(act[k]), std::bit_cast<uint32_t>(values[2 * k]))
                << "pair " << k << (in_pairs ? " in pairs" : " one at a time");
            ASSERT_EQ(std::bit_cast<uint32_t>(sim[k]), std::bit_cast<uint32_t>(values[2 * k + 1]))
                << "pair " << k << (in_pairs ? " in pairs" : " one at a time");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vetra
