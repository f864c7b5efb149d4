// The value forms of free-form input: the fast real path held bit for bit
// against the general one (and both against strtof), exhaustively over short
// forms and at random over longer ones; integer limits; the real forms at the
// edges of single precision and the spellings of not-a-number and infinity.

#include "input/number_forms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "expected.h"
#include "input/decimal_scan.h"
#include "input/decimal_to_float.h"
#include "input/padded_record.h"

namespace vetra {
namespace {

using testing::bits;

// The nearest single of a decimal form, by the C library.
float by_strtof(std::string text) {
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  return std::strtof(text.c_str(), nullptr);
}

// Holds one token to the rules: when the fast path takes it, its value is the
// general path's bit for bit; parse_real gives the general path's value; and
// the general path agrees with strtof. Returns whether the fast path took it.
// Counts a disagreement in `wrong` and reports the first few.
bool check_token(const std::string& token, int& wrong) {
  float general = -1.0f;
  FormResult general_result = parse_real_general(token, general);
  float fast = -1.0f;
  bool took = parse_real_fast(token, fast);
  float combined = -1.0f;
  FormResult combined_result = parse_real(token, combined);
  bool ok = general_result == FormResult::kOk && combined_result == FormResult::kOk &&
            bits(combined) == bits(general) && bits(general) == bits(by_strtof(token)) &&
            (!took || bits(fast) == bits(general));
  if (!ok && ++wrong <= 10) {
    ADD_FAILURE() << "token \"" << token << "\": general " << static_cast<int>(general_result)
                  << " " << std::hexfloat << general << ", fast " << (took ? "took " : "left ")
                  << fast << ", parse_real " << combined << ", strtof " << by_strtof(token);
  }
  return took;
}

// Every string [sign]d{0,4}[.d{0,4}] with at least one digit, over the
// digits 0 1 2 5 7 9.
TEST(RealForms, FastPathMatchesGeneralPathOnEveryShortForm) {
  const std::string alphabet = "012579";
  std::vector<std::string> parts = {""};
  for (size_t begin = 0, length = 1; length <= 4; ++length) {
    size_t end = parts.size();
    for (size_t k = begin; k < end; ++k)
      for (char d : alphabet) parts.push_back(parts[k] + d);
    begin = end;
  }
  int wrong = 0;
  long taken = 0, tokens = 0, short_plain = 0, short_plain_taken = 0;
  for (const char* sign : {"", "-", "+"}) {
    for (const std::string& whole : parts) {
      for (int with_point = 0; with_point < 2; ++with_point) {
        for (const std::string& fraction : parts) {
          if (!with_point && !fraction.empty()) break;
          if (whole.empty() && fraction.empty()) continue;
          std::string token = sign + whole;
          if (with_point) token += "." + fraction;
          bool took = check_token(token, wrong);
          ++tokens;
          taken += took;
          if (whole.size() + fraction.size() <= 7) {
            ++short_plain;
            short_plain_taken += took;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << tokens << " tokens";
  // The comparison means something only if the fast path takes the forms it
  // is for: every plain form of at most 7 digits fits 24 bits.
  EXPECT_EQ(short_plain_taken, short_plain);
  EXPECT_GT(taken, tokens / 3);
}

// Every integer 0..10^6 written with 0, 1, 2 or 3 digits after the point.
TEST(RealForms, FastPathMatchesGeneralPathOnAllSixDigitNumbers) {
  int wrong = 0;
  long taken = 0, tokens = 0;
  for (int n = 0; n <= 1000000; ++n) {
    std::string digits = std::to_string(n);
    for (int decimals = 0; decimals <= 3; ++decimals) {
      std::string padded = digits;
      if (static_cast<int>(padded.size()) <= decimals)
        padded.insert(0, decimals + 1 - padded.size(), '0');
      std::string token = decimals == 0 ? padded
                                        : padded.substr(0, padded.size() - decimals) + "." +
                                              padded.substr(padded.size() - decimals);
      taken += check_token(token, wrong);
      ++tokens;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << tokens << " tokens";
  EXPECT_EQ(taken, tokens);  // at most 7 digits each
}

// Significands about 2^24, the limit of the fast path, with the point at
// every place.
TEST(RealForms, FastPathMatchesGeneralPathAboutTwoToTheTwentyFour) {
  int wrong = 0;
  long taken = 0, tokens = 0;
  for (int s = (1 << 24) - 20000; s <= (1 << 24) + 20000; ++s) {
    std::string digits = std::to_string(s);
    for (size_t point = 0; point <= digits.size() + 1; ++point) {
      std::string token =
          point > digits.size() ? digits : digits.substr(0, point) + "." + digits.substr(point);
      taken += check_token(token, wrong);
      taken += check_token("-" + token, wrong);
      tokens += 2;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << tokens << " tokens";
  EXPECT_GT(taken, 0);
}

TEST(RealForms, FastPathMatchesGeneralPathOnRandomLongerForms) {
  std::mt19937_64 random(20120307);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
    return d;
  };
  int wrong = 0;
  long taken = 0;
  const long tokens = 2000000;
  for (long k = 0; k < tokens; ++k) {
    std::string body;
    switch (pick(6)) {
      case 0: {  // random significands of up to 24 bits and a little over
        std::string d = std::to_string(pick(1 << 25));
        size_t point = pick(static_cast<int>(d.size()) + 2);
        body = point > d.size() ? d : d.substr(0, point) + "." + d.substr(point);
        break;
      }
      case 1: {  // 8 digits, the point anywhere
        std::string d = digits(8);
        size_t point = pick(10);
        body = point > d.size() ? d : d.substr(0, point) + "." + d.substr(point);
        break;
      }
      case 2:  // many digits after the point
        body = digits(pick(4)) + "." + digits(1 + pick(30));
        break;
      case 3:  // leading zeros before and after the point
        body = std::string(pick(10), '0') + digits(pick(5)) + "." + std::string(pick(10), '0') +
               digits(1 + pick(6));
        break;
      case 4:  // long integer forms
        body = digits(1 + pick(40));
        break;
      default: {  // exponents
        body = digits(1 + pick(9)) + "." + digits(pick(9)) + "eEdD"[pick(4)];
        int e = pick(101) - 50;
        body += (e < 0 ? "-" : (pick(2) ? "+" : "")) + std::to_string(std::abs(e));
        break;
      }
    }
    std::string token = (pick(3) == 0 ? "-" : (pick(8) == 0 ? "+" : "")) + body;
    taken += check_token(token, wrong);
  }
  EXPECT_EQ(wrong, 0) << "of " << tokens << " tokens";
  EXPECT_GT(taken, tokens / 10);
}

// The decimal forms that go through double precision, written with 15 to 19
// significant digits as writers of doubles do (%.17g of a single, say), at
// the points halfway between two singles and their nearest doubles, where a
// conversion through double would round the wrong way.
TEST(RealForms, DecimalFormsNearHalfwayPoints) {
  std::mt19937_64 random(19);
  int wrong = 0;
  long tokens = 0;
  long decimal = 0;
  for (int k = 0; k < 100000; ++k) {
    const int exponent = std::uniform_int_distribution<int>(-40, 40)(random);
    const float f = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random), exponent);
    const double halfway =
        (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
    for (double x : {halfway, std::nextafter(halfway, 0.0), std::nextafter(halfway, INFINITY),
                     static_cast<double>(f)}) {
      for (int precision = 15; precision <= 19; ++precision) {
        char text[64];
        std::snprintf(text, sizeof text, k % 2 ? "%.*g" : "%.*e", precision - (k % 2 ? 0 : 1), x);
        float value = 0.0f;
        decimal += parse_real_decimal(text, value);
        check_token(text, wrong);
        ++tokens;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << tokens << " tokens";
  EXPECT_GT(decimal, tokens / 5);
}

// The fast path leaves every form that is not its own to the general path.
TEST(RealForms, FastPathLeavesOtherFormsAlone) {
  for (const char* token :
       {"",          "+",           "-",         ".",
        "+.",        "-.",          "1e5",       "1E5",
        "1d5",       "1.5D-2",      "nan",       "inf",
        "Infinity",  "1..5",        "1.5.",      "--1",
        "+-1",       "1-",          "1+",        "1x",
        "x1",        "0x10",        "1,5",       "1 5",
        "1/2",       "2*5",         "'5'",       "1.5\r",
        "123456789", "1234567.89",  "16777216",  "16777217",
        "1677721.6", "0.000000001", "000000001", "1.000000000000000000000000000000000000001"}) {
    float value = -1.0f;
    float general = -1.0f;
    bool took = parse_real_fast(token, value);
    if (took) {
      // Taking a long form is allowed only if the value is right.
      EXPECT_EQ(parse_real_general(token, general), FormResult::kOk) << token;
      EXPECT_EQ(bits(value), bits(general)) << token;
    } else {
      EXPECT_EQ(bits(value), bits(-1.0f)) << "\"" << token << "\" changed the target";
    }
  }
  for (const char* token :
       {"",   "+",  "-",  ".",    "+.",  "-.",  "1..5", "1.5.", "--1", "+-1",  "1-",
        "1+", "1x", "x1", "0x10", "1,5", "1 5", "1/2",  "2*5",  "'5'", "1.5\r"}) {
    float value = -1.0f;
    EXPECT_FALSE(parse_real_fast(token, value)) << "\"" << token << "\"";
  }
}

// A plain value scanned in place, as the reader takes one between blanks:
// the short scanner, a separator where it stops, the exact conversion; on
// success `p` moves past the value.
bool scan_in_place(PaddedRecord record, const char*& p, float& value) {
  ScannedDecimal scanned;
  if (!scan_short(record.from(p), scanned) || !ends_value(*scanned.end) ||
      !to_float_exact(scanned, value))
    return false;
  p = scanned.end;
  return true;
}

// The in-place scanner of plain values: it stops at a separator and moves
// past the value, and takes nothing when anything else follows.
TEST(RealForms, PlainScannerStopsAtSeparatorsOnly) {
  for (const char* value_text : {"1.5", "-0.25", "+7", "1234567", ".5", "5.", "0", "-0",
                                 "1677721.5", "12345.678", "0.0000001"}) {
    const float expected = by_strtof(value_text);
    for (char after : std::string(",  \t/\n")) {
      PaddedCopy buffer;
      buffer.assign(std::string(value_text) + after + "9" + std::string(16, '\n'));
      const char* p = buffer.record().begin();
      float value = -1.0f;
      ASSERT_TRUE(scan_in_place(buffer.record(), p, value))
          << value_text << " then '" << after << "'";
      EXPECT_EQ(bits(value), bits(expected)) << value_text;
      EXPECT_EQ(p, buffer.record().begin() + std::string(value_text).size()) << value_text;
    }
    for (char after : std::string("*eEdDx.'\"\r+-;:\0", 15)) {
      // "x" after the character, so that no longer value can form.
      PaddedCopy buffer;
      buffer.assign(std::string(value_text) + after + "x" + std::string(16, '\n'));
      const char* p = buffer.record().begin();
      float value = -1.0f;
      EXPECT_FALSE(scan_in_place(buffer.record(), p, value))
          << value_text << " then character " << static_cast<int>(after);
      EXPECT_EQ(p, buffer.record().begin()) << value_text;
      EXPECT_EQ(bits(value), bits(-1.0f)) << value_text;
    }
  }
}

// ---------------------------------------------------------------------------
// Integers.

struct IntegerCase {
  const char* token;
  FormResult result;
  int32_t value;  // when kOk
};

const IntegerCase kIntegers[] = {
    {"0", FormResult::kOk, 0},
    {"-0", FormResult::kOk, 0},
    {"+0", FormResult::kOk, 0},
    {"7", FormResult::kOk, 7},
    {"+7", FormResult::kOk, 7},
    {"-7", FormResult::kOk, -7},
    {"2147483647", FormResult::kOk, 2147483647},
    {"+2147483647", FormResult::kOk, 2147483647},
    {"-2147483647", FormResult::kOk, -2147483647},
    {"-2147483648", FormResult::kOk, INT32_MIN},
    {"000000000000000000000000000002147483647", FormResult::kOk, 2147483647},
    {"-00000000000000000000000000002147483648", FormResult::kOk, INT32_MIN},
    {"0000000000000000000000000000000000000000", FormResult::kOk, 0},
    {"007", FormResult::kOk, 7},
    {"2147483648", FormResult::kOutOfRange, 0},
    {"+2147483648", FormResult::kOutOfRange, 0},
    {"-2147483649", FormResult::kOutOfRange, 0},
    {"00002147483648", FormResult::kOutOfRange, 0},
    {"4294967296", FormResult::kOutOfRange, 0},
    {"4294967297", FormResult::kOutOfRange, 0},
    {"-4294967296", FormResult::kOutOfRange, 0},
    {"9223372036854775808", FormResult::kOutOfRange, 0},
    {"18446744073709551617", FormResult::kOutOfRange, 0},
    {"99999999999999999999999999999999999999", FormResult::kOutOfRange, 0},
    {"", FormResult::kBadForm, 0},
    {"+", FormResult::kBadForm, 0},
    {"-", FormResult::kBadForm, 0},
    {"--1", FormResult::kBadForm, 0},
    {"+-1", FormResult::kBadForm, 0},
    {"1-", FormResult::kBadForm, 0},
    {"1.0", FormResult::kBadForm, 0},
    {"1.", FormResult::kBadForm, 0},
    {".1", FormResult::kBadForm, 0},
    {"1e3", FormResult::kBadForm, 0},
    {"1E3", FormResult::kBadForm, 0},
    {"1d3", FormResult::kBadForm, 0},
    {"12a", FormResult::kBadForm, 0},
    {"a12", FormResult::kBadForm, 0},
    {" 1", FormResult::kBadForm, 0},
    {"1 ", FormResult::kBadForm, 0},
    {"0x1F", FormResult::kBadForm, 0},
    {"'5'", FormResult::kBadForm, 0},
    {"99999999999999999999x", FormResult::kBadForm, 0},
    {"1,000", FormResult::kBadForm, 0},
};

TEST(IntegerForms, TakeSignAndDigitsThatFit32Bits) {
  for (const IntegerCase& c : kIntegers) {
    int32_t value = 12345;
    FormResult result = parse_integer(c.token, value);
    EXPECT_EQ(result, c.result) << "\"" << c.token << "\"";
    if (c.result == FormResult::kOk) {
      EXPECT_EQ(value, c.value) << "\"" << c.token << "\"";
    } else {
      EXPECT_EQ(value, 12345) << "\"" << c.token << "\" changed the target";
    }
  }
}

TEST(IntegerForms, EveryValueAboutTheLimitsAndZero) {
  for (int64_t v : {int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{0}}) {
    for (int64_t n = v - 3000; n <= v + 3000; ++n) {
      int32_t value = 12345;
      FormResult result = parse_integer(std::to_string(n), value);
      if (n < INT32_MIN || n > INT32_MAX) {
        EXPECT_EQ(result, FormResult::kOutOfRange) << n;
      } else {
        ASSERT_EQ(result, FormResult::kOk) << n;
        EXPECT_EQ(value, n);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Reals at the edges of single precision, and their other spellings.

struct RealCase {
  const char* token;
  FormResult result;
  uint32_t bits;  // when kOk
};

constexpr uint32_t kPlusInf = 0x7f800000u;
constexpr uint32_t kMinusInf = 0xff800000u;
constexpr uint32_t kMax = 0x7f7fffffu;
constexpr uint32_t kSmallest = 0x00000001u;

const RealCase kReals[] = {
    // Ordinary forms.
    {"2", FormResult::kOk, 0x40000000u},
    {"1.5E2", FormResult::kOk, 0x43160000u},
    {"1.5e2", FormResult::kOk, 0x43160000u},
    {"1.5D2", FormResult::kOk, 0x43160000u},
    {"1.5d+2", FormResult::kOk, 0x43160000u},
    {"150E-0", FormResult::kOk, 0x43160000u},
    {"15000d-2", FormResult::kOk, 0x43160000u},
    {".15E3", FormResult::kOk, 0x43160000u},
    {"150.", FormResult::kOk, 0x43160000u},
    {"1e0000000000000000000000000002", FormResult::kOk, 0x42c80000u},
    {"0.1", FormResult::kOk, 0x3dcccccdu},
    {"-0.1", FormResult::kOk, 0xbdcccccdu},
    {"-0", FormResult::kOk, 0x80000000u},
    {"-0.0e5", FormResult::kOk, 0x80000000u},
    {"0e99999999999", FormResult::kOk, 0x00000000u},
    {"-0e-99999999999", FormResult::kOk, 0x80000000u},
    {"16777217", FormResult::kOk, 0x4b800000u},  // to even
    {"16777219", FormResult::kOk, 0x4b800002u},  // to even
    {"1.00000005960464477539062500000000001", FormResult::kOk, 0x3f800001u},
    {"1.000000059604644775390625", FormResult::kOk, 0x3f800000u},  // a half: to even
    // Too large for single precision: an infinity of its sign.
    {"3.4028235E38", FormResult::kOk, kMax},
    {"340282356779733661637539395458142568447", FormResult::kOk, kMax},      // just below the half
    {"340282356779733661637539395458142568448", FormResult::kOk, kPlusInf},  // the half: to even
    {"3.4028236E38", FormResult::kOk, kPlusInf},
    {"-3.4028236E38", FormResult::kOk, kMinusInf},
    {"1e39", FormResult::kOk, kPlusInf},
    {"-1D39", FormResult::kOk, kMinusInf},
    {"1e99999999999", FormResult::kOk, kPlusInf},
    {"-1e99999999999", FormResult::kOk, kMinusInf},
    {"1000000000000000000000000000000000000000000000000000", FormResult::kOk, kPlusInf},
    // Too small: the nearest single, subnormal or zero, with its sign.
    {"1.1754944E-38", FormResult::kOk, 0x00800000u},
    {"1.1754942E-38", FormResult::kOk, 0x007fffffu},
    {"1e-40", FormResult::kOk, 0x000116c2u},
    {"1.4E-45", FormResult::kOk, kSmallest},
    {"-1.4E-45", FormResult::kOk, 0x80000001u},
    {"1e-45", FormResult::kOk, kSmallest},
    {"2.1e-45", FormResult::kOk, 0x00000001u},
    {"2.2e-45", FormResult::kOk, 0x00000002u},
    {"7.006492321624086e-46", FormResult::kOk, kSmallest},
    {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094"
     "181060791015625E-46",
     FormResult::kOk, 0x00000000u},  // exactly half the smallest: to even, zero
    {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094"
     "181060791015626E-46",
     FormResult::kOk, kSmallest},
    {"7e-46", FormResult::kOk, 0x00000000u},
    {"-7e-46", FormResult::kOk, 0x80000000u},
    {"1e-50", FormResult::kOk, 0x00000000u},
    {"-1e-50", FormResult::kOk, 0x80000000u},
    {"1D-99999999999", FormResult::kOk, 0x00000000u},
    {"-1e-99999999999", FormResult::kOk, 0x80000000u},
    {"0.0000000000000000000000000000000000000000000014", FormResult::kOk, kSmallest},
    // Not-a-number and infinity, in any case, with an optional sign.
    {"inf", FormResult::kOk, kPlusInf},
    {"Inf", FormResult::kOk, kPlusInf},
    {"INF", FormResult::kOk, kPlusInf},
    {"+inf", FormResult::kOk, kPlusInf},
    {"-inf", FormResult::kOk, kMinusInf},
    {"-INF", FormResult::kOk, kMinusInf},
    {"infinity", FormResult::kOk, kPlusInf},
    {"Infinity", FormResult::kOk, kPlusInf},
    {"INFINITY", FormResult::kOk, kPlusInf},
    {"iNfInItY", FormResult::kOk, kPlusInf},
    {"+Infinity", FormResult::kOk, kPlusInf},
    {"-Infinity", FormResult::kOk, kMinusInf},
    // Forms that are no real.
    {"", FormResult::kBadForm, 0},
    {"+", FormResult::kBadForm, 0},
    {"-", FormResult::kBadForm, 0},
    {".", FormResult::kBadForm, 0},
    {"-.", FormResult::kBadForm, 0},
    {"e5", FormResult::kBadForm, 0},
    {".e5", FormResult::kBadForm, 0},
    {"1e", FormResult::kBadForm, 0},
    {"1e+", FormResult::kBadForm, 0},
    {"1e-", FormResult::kBadForm, 0},
    {"1.5+2", FormResult::kBadForm, 0},
    {"1.5-2", FormResult::kBadForm, 0},
    {"1.5q2", FormResult::kBadForm, 0},
    {"1.5ee2", FormResult::kBadForm, 0},
    {"1.5e2.0", FormResult::kBadForm, 0},
    {"1.5e2e2", FormResult::kBadForm, 0},
    {"1..5", FormResult::kBadForm, 0},
    {"1.5.", FormResult::kBadForm, 0},
    {"--1", FormResult::kBadForm, 0},
    {"+-1", FormResult::kBadForm, 0},
    {"1,5", FormResult::kBadForm, 0},
    {" 1", FormResult::kBadForm, 0},
    {"1 ", FormResult::kBadForm, 0},
    {"0x10", FormResult::kBadForm, 0},
    {"0x1p3", FormResult::kBadForm, 0},
    {"1p3", FormResult::kBadForm, 0},
    {"word", FormResult::kBadForm, 0},
    {"'1.5'", FormResult::kBadForm, 0},
    {"in", FormResult::kBadForm, 0},
    {"infin", FormResult::kBadForm, 0},
    {"infinit", FormResult::kBadForm, 0},
    {"infinityy", FormResult::kBadForm, 0},
    {"infe5", FormResult::kBadForm, 0},
    {"1inf", FormResult::kBadForm, 0},
    {"--inf", FormResult::kBadForm, 0},
    {"+-inf", FormResult::kBadForm, 0},
    {"na", FormResult::kBadForm, 0},
    {"nan()", FormResult::kBadForm, 0},
    {"nan(1)", FormResult::kBadForm, 0},
    {"nana", FormResult::kBadForm, 0},
    {"1nan", FormResult::kBadForm, 0},
    {"--nan", FormResult::kBadForm, 0},
    {"n a n", FormResult::kBadForm, 0},
};

TEST(RealForms, EdgesOfSinglePrecisionAndOtherSpellings) {
  for (const RealCase& c : kReals) {
    float value = -1.0f;
    FormResult result = parse_real(c.token, value);
    EXPECT_EQ(result, c.result) << "\"" << c.token << "\"";
    if (c.result == FormResult::kOk) {
      EXPECT_EQ(bits(value), c.bits) << "\"" << c.token << "\": " << std::hexfloat << value;
    } else {
      EXPECT_EQ(bits(value), bits(-1.0f)) << "\"" << c.token << "\" changed the target";
    }
    float general = -1.0f;
    EXPECT_EQ(parse_real_general(c.token, general), c.result) << "\"" << c.token << "\"";
    EXPECT_EQ(bits(general), bits(value)) << "\"" << c.token << "\"";
  }
}

TEST(RealForms, NotANumberInAnyCaseWithAnOptionalSign) {
  for (const char* token : {"nan", "NaN", "NAN", "nAn", "+nan", "+NaN", "-nan", "-NaN", "-NAN"}) {
    float value = 0.0f;
    ASSERT_EQ(parse_real(token, value), FormResult::kOk) << token;
    EXPECT_TRUE(std::isnan(value)) << token;
    EXPECT_EQ(std::signbit(value), token[0] == '-') << token;
  }
}

}  // namespace
}  // namespace vetra
