// The scanners of the common value forms against the general conversion, on
// every short form: each must give the general path's bits or decline.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "input/decimal_scan.h"
#include "input/decimal_to_float.h"
#include "input/number_forms.h"
#include "input/padded_record.h"

namespace vetra {
namespace {

// A value laid out inside a record: other bytes before it, a comma and more
// bytes after it, the record's padding about them all.
struct Padded {
  PaddedCopy copy;
  PaddedRecord value;
  explicit Padded(const std::string& text) {
    copy.assign("xxxxxxxx" + text + ",xxxxxxxx");
    const PaddedRecord record = copy.record();
    value = record.between(record.begin() + 8, record.begin() + 8 + text.size());
  }
};

// A scanner, then the exact conversion, as the reader takes a value; with
// kMixedSigns the conversion puts the sign on without a branch.
template <bool kMixedSigns = false, typename Scanner>
bool scan_and_convert(Scanner scanner, PaddedRecord value, float& result) {
  ScannedDecimal scanned;
  return scanner(value, scanned) && to_float_exact<kMixedSigns>(scanned, result);
}

template <int F>
void expect_scanners_agree(const std::string& text) {
  float general = 0.0f;
  const bool general_ok = parse_real_general(text, general) == FormResult::kOk;
  Padded padded(text);
  float fixed = 0.0f, between = 0.0f, mixed_signs = 0.0f;
  const bool fixed_ok = scan_and_convert(scan_fixed<F>, padded.value, fixed);
  if (fixed_ok) {
    ASSERT_TRUE(general_ok) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(fixed), std::bit_cast<uint32_t>(general)) << text;
  }
  // The form for files of either sign takes exactly what the other takes.
  ASSERT_EQ(scan_and_convert<true>(scan_fixed<F, true>, padded.value, mixed_signs), fixed_ok)
      << text;
  if (fixed_ok) {
    ASSERT_EQ(std::bit_cast<uint32_t>(mixed_signs), std::bit_cast<uint32_t>(general)) << text;
  }
  if (scan_and_convert(scan_between, padded.value, between)) {
    ASSERT_TRUE(general_ok) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(between), std::bit_cast<uint32_t>(general)) << text;
  }
}

// Every significand below 10^6 with the point F places from the end, plain
// and with a minus sign, and leading zeros kept.
template <int F>
void exhaustive() {
  char text[32];
  for (int n = 0; n < 1000000; ++n) {
    std::snprintf(text, sizeof text, "%0*d", F + 1, n);
    std::string digits = text;
    std::string value =
        digits.substr(0, digits.size() - F) + "." + digits.substr(digits.size() - F);
    expect_scanners_agree<F>(value);
    if (n % 7 == 0) expect_scanners_agree<F>("-" + value);
    if (n % 11 == 0) expect_scanners_agree<F>("+" + value);
    if (n < 1000) expect_scanners_agree<F>(value.substr(value.find('.')));  // ".ddd"
  }
}

TEST(PlainReal, FixedDecimalsMatchTheGeneralPathExhaustively) {
  exhaustive<1>();
  exhaustive<2>();
  exhaustive<3>();
  exhaustive<4>();
}

TEST(PlainReal, ScannersDeclineOtherForms) {
  for (const char* text :
       {"",      "-",   ".",     "1.2.3",     "12a.5",      "1e3",      "1.5e",
        "--1.0", "1,0", "1 0",   "123456789", "12345.6789", "16777216", "1677721.6",
        "nan",   "inf", "1.0d0", "0x10",      "1.-5",       "1._5"}) {
    SCOPED_TRACE(text);
    expect_scanners_agree<1>(text);
    expect_scanners_agree<2>(text);
    expect_scanners_agree<3>(text);
  }
  // Values the fixed scanner must not take for another number of decimals.
  Padded three("12.345");
  float value = 0.0f;
  EXPECT_FALSE(scan_and_convert(scan_fixed<2>, three.value, value));
  EXPECT_FALSE(scan_and_convert(scan_fixed<4>, three.value, value));
  EXPECT_TRUE(scan_and_convert(scan_fixed<3>, three.value, value));
  EXPECT_EQ(value, 12.345f);
}

TEST(PlainReal, RandomBytesNeverDisagree) {
  std::mt19937 random(20111025);
  const char alphabet[] = "0123456789.-+eEdD ,/x";
  for (int n = 0; n < 300000; ++n) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) text += alphabet[random() % (sizeof alphabet - 1)];
    expect_scanners_agree<1>(text);
    expect_scanners_agree<3>(text);
  }
}

}  // namespace
}  // namespace vetra
