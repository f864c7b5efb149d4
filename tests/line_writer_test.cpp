// The line writer held to its layouts character for character: free-form
// lines (typed items laid out by type), Iw and Fw.d fields, and templated
// writes. Every expected text below is written out literally.

#include "output/line_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "memory_file.h"
#include "output/output_channel.h"

namespace vetra {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Item T(std::string_view text) { return text_item(text); }
Item I(int32_t value) { return integer_item(value); }
Item R(float value) { return real_item(value); }
Item L(bool value) { return logical_item(value); }

std::string blanks(int n) { return std::string(n, ' '); }

// ---------------------------------------------------------------------------
// Real items of a free-form line: 15 characters each.

struct RealCase {
  float value;
  const char* field;
};

const RealCase kFreeFormReals[] = {
    // The worked layouts.
    {0.75f, "  0.7500000    "},
    {12.5f, "   12.50000    "},
    {-3.25f, "  -3.250000    "},
    {1234567.0f, "   1234567.    "},
    {0.0625f, "  6.2500000E-02"},
    {12345678.0f, "  1.2345678E+07"},
    // Fixed-point form, 7 significant digits, 4 trailing blanks.
    {1.0f, "   1.000000    "},
    {-1.0f, "  -1.000000    "},
    {0.5f, "  0.5000000    "},
    {-0.5f, " -0.5000000    "},
    {0.1234567f, "  0.1234567    "},
    {-0.1234567f, " -0.1234567    "},
    {123.456f, "   123.4560    "},  // stored as 123.456001...
    {2.7182818f, "   2.718282    "},
    {1.99999988f, "   2.000000    "},  // 2 - 2^-23 rounds up to 7 digits
    {999999.9f, "   999999.9    "},
    {1000000.0f, "   1000000.    "},
    {-1234567.0f, "  -1234567.    "},
    {9999999.0f, "   9999999.    "},
    {0.99999994f, "  0.9999999    "},  // largest float below 1
    {0.1f, "  0.1000000    "},         // 0.100000001..., rounds to 0.1000000
    {-0.1f, " -0.1000000    "},
    // The boundaries of the fixed-point form held in single precision.
    {9999999.5f, "  1.0000000E+07"},  // the float is 10000000 exactly
    {10000000.0f, "  1.0000000E+07"},
    {-10000000.0f, " -1.0000000E+07"},
    {16777216.0f, "  1.6777216E+07"},
    {0.09999999f, "  9.9999987E-02"},   // stored as 0.0999999866...
    {0.099999994f, "  9.9999994E-02"},  // the largest float below 0.1
    {-0.099999994f, " -9.9999994E-02"},
    // Exponent form from 8 significant digits of the stored value.
    {0.05f, "  5.0000001E-02"},  // stored as 0.0500000007...
    {-0.05f, " -5.0000001E-02"},
    {1e-6f, "  1.0000000E-06"},  // stored as 9.99999997e-07: the rounding carries
    {1e12f, "  1.0000000E+12"},  // stored as 999999995904
    {123456789.0f, "  1.2345679E+08"},
    {FLT_MAX, "  3.4028235E+38"},
    {-FLT_MAX, " -3.4028235E+38"},
    {FLT_MIN, "  1.1754944E-38"},
    {1.4e-45f, "  1.4012985E-45"},  // the smallest subnormal
    {-1.4e-45f, " -1.4012985E-45"},
    // Zero, infinities, not-a-number.
    {0.0f, "  0.0000000E+00"},
    {-0.0f, " -0.0000000E+00"},
    {kInf, "       Infinity"},
    {-kInf, "      -Infinity"},
    {kNaN, "            NaN"},
    {-kNaN, "            NaN"},
};

TEST(FreeFormReal, LaysOutEachValueInFifteenCharacters) {
  for (const RealCase& c : kFreeFormReals) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(free_form_real(c.value), c.field);
    EXPECT_EQ(free_form_line(std::vector<Item>{R(c.value)}), std::string(" ") + c.field);
  }
}

// ---------------------------------------------------------------------------
// Free-form lines.

struct LineCase {
  std::vector<Item> items;
  std::string line;  // without its line end
};

const std::vector<LineCase>& free_form_cases() {
  static const std::vector<LineCase> cases = {
      // No items: one blank, not an empty line.
      {{}, " "},
      // Text items: character for character, trailing blanks included.
      {{T("Normal ending")}, " Normal ending"},
      {{T("ab  ")}, " ab  "},
      {{T("")}, " "},
      {{T("a"), T("b"), T(" c ")}, " ab c "},
      // The count line: 1 + 29 + 12 = 42 characters.
      {{T("No of streamflow data points "), I(120)}, " No of streamflow data points          120"},
      // A text after a number gets one blank; its own leading blank stays.
      {{T("skipping over "), I(5), T(" data points")}, " skipping over            5  data points"},
      {{T("analize "), I(30000), T(" data points")}, " analize        30000  data points"},
      {{I(7), T("")}, "            7 "},
      // Integers: 12 characters, right-justified.
      {{I(0)}, "            0"},
      {{I(-1)}, "           -1"},
      {{I(2147483647)}, "   2147483647"},
      {{I(std::numeric_limits<int32_t>::min())}, "  -2147483648"},
      {{I(1), I(-22)}, "            1         -22"},
      // Logicals: a blank and T or F.
      {{T("vetra_config.txt exists ="), L(true)}, " vetra_config.txt exists = T"},
      {{T("vetra_config.txt exists ="), L(false)}, " vetra_config.txt exists = F"},
      {{L(true)}, "  T"},
      {{L(true), L(false)}, "  T F"},
      {{L(false), T("x")}, "  F x"},
      {{I(3), L(true), I(4)}, "            3 T           4"},
      // Reals between other items: nothing but their own fields.
      {{R(0.75f), R(-3.25f)}, "   0.7500000      -3.250000    "},
      {{T("mean"), R(12.5f)}, " mean   12.50000    "},
      {{R(12.5f), T("x")}, "    12.50000     x"},
      {{I(2), R(0.0625f), L(true)}, "            2  6.2500000E-02 T"},
      {{T("value ="), R(-0.0f)}, " value = -0.0000000E+00"},
      {{T("dv ="), R(kInf), T("end")}, " dv =       Infinity end"},
      {{T("Mean Nash   = "), R(0.75f)}, " Mean Nash   =   0.7500000    "},
      {{T("Mean abs(Dv)= "), R(kInf)}, " Mean abs(Dv)=        Infinity"},
      {{T("start "), I(0), T(" end "), I(30000)}, " start            0  end        30000"},
  };
  return cases;
}

TEST(FreeFormLine, LaysOutItemsByType) {
  for (const LineCase& c : free_form_cases()) {
    SCOPED_TRACE("expected \"" + c.line + "\"");
    EXPECT_EQ(free_form_line(c.items), c.line);
  }
}

TEST(FreeFormLine, CountLineHasFortyTwoCharacters) {
  std::vector<Item> items = {T("No of streamflow data points "), I(120)};
  std::string line = free_form_line(items);
  EXPECT_EQ(line.size(), 42u);
  EXPECT_EQ(line, " No of streamflow data points " + blanks(9) + "120");
}

TEST(FreeFormLine, TwoBlanksStandBetweenANumberAndAFollowingTextThatBeginsWithABlank) {
  std::vector<Item> items = {T("skipping over "), I(1), T(" data points")};
  std::string line = free_form_line(items);
  EXPECT_EQ(line, " skipping over " + blanks(11) + "1" + "  data points");
  EXPECT_NE(line.find("1  data"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Iw and Fw.d fields.

struct IntegerFieldCase {
  int32_t value;
  int width;
  const char* field;
};

const IntegerFieldCase kIntegerFields[] = {
    {0, 4, "   0"},
    {7, 1, "7"},
    {-1, 1, "*"},
    {10, 1, "*"},
    {9999, 4, "9999"},
    {10000, 4, "****"},
    {-999, 4, "-999"},
    {-1000, 4, "****"},
    {400, 4, " 400"},
    {30000, 10, "     30000"},
    {2147483647, 10, "2147483647"},
    {std::numeric_limits<int32_t>::min(), 10, "**********"},
    {std::numeric_limits<int32_t>::min(), 11, "-2147483648"},
    {std::numeric_limits<int32_t>::min(), 12, " -2147483648"},
};

TEST(IntegerField, RightJustifiesOrFillsWithAsterisks) {
  for (const IntegerFieldCase& c : kIntegerFields) {
    SCOPED_TRACE(testing::Message() << "I" << c.width << " of " << c.value);
    EXPECT_EQ(integer_field(c.value, c.width), c.field);
  }
}

struct FixedFieldCase {
  float value;
  int width;
  int decimals;
  const char* field;
};

const FixedFieldCase kFixedFields[] = {
    // The listed layouts.
    {-12.3f, 5, 2, "*****"},
    {-0.75f, 5, 2, "-0.75"},
    {0.5f, 8, 2, "    0.50"},
    {kNaN, 8, 2, "     NaN"},
    {kInf, 8, 2, "Infinity"},
    {-kInf, 12, 6, "   -Infinity"},
    // Ordinary values; the integer part 0 is written.
    {0.0f, 8, 2, "    0.00"},
    {1.0f, 5, 2, " 1.00"},
    {0.25f, 5, 2, " 0.25"},
    {-1.5f, 8, 2, "   -1.50"},
    {12345.678f, 12, 6, "12345.677734"},  // the stored value 12345.677734375
    {0.1f, 12, 6, "    0.100000"},
    {0.75f, 12, 6, "    0.750000"},
    // Rounding from the exact binary value.
    {2.675f, 8, 2, "    2.67"},  // stored as 2.67499995...
    {1.005f, 8, 2, "    1.00"},  // stored as 1.00499999...
    {0.015f, 8, 2, "    0.01"},  // stored as 0.01499999...
    {0.045f, 8, 2, "    0.05"},  // stored as 0.04500000...
    {1.115f, 8, 2, "    1.12"},  // stored as 1.11500000...
    {0.9999999f, 5, 2, " 1.00"},
    // Halfway values, exact in binary: to even.
    {0.125f, 8, 2, "    0.12"},
    {0.375f, 8, 2, "    0.38"},
    {0.625f, 8, 2, "    0.62"},
    {0.875f, 8, 2, "    0.88"},
    {-0.125f, 8, 2, "   -0.12"},
    {-0.375f, 8, 2, "   -0.38"},
    {0.25f, 6, 1, "   0.2"},
    {0.75f, 6, 1, "   0.8"},
    {1.0625f, 8, 3, "   1.062"},
    {1.0000005f, 12, 6, "    1.000000"},  // stored as 1.00000048..., below the half
    // A negative value that rounds to zero keeps its sign.
    {-0.0f, 8, 2, "   -0.00"},
    {-0.004f, 8, 2, "   -0.00"},
    {-0.001f, 5, 2, "-0.00"},
    {-0.005f, 5, 2, "-0.00"},  // stored as -0.00499999...
    {-0.0051f, 5, 2, "-0.01"},
    {-1.4e-45f, 8, 2, "   -0.00"},
    {1.4e-45f, 8, 2, "    0.00"},
    {-0.0f, 12, 6, "   -0.000000"},
    // The widths of the tables: w-d-1 digits before the point, w-d-2 when negative.
    {99.99f, 5, 2, "99.99"},
    {99.995f, 5, 2, "*****"},  // rounds to 100.00
    {-9.99f, 5, 2, "-9.99"},
    {-9.996f, 5, 2, "*****"},
    {-10.0f, 5, 2, "*****"},
    {9999.99f, 7, 2, "9999.99"},
    {10000.0f, 7, 2, "*******"},
    {-999.99f, 7, 2, "-999.99"},
    {-1000.0f, 7, 2, "*******"},
    {99999.99f, 8, 2, "99999.99"},
    {99999.996f, 8, 2, "99999.99"},  // the float is 99999.9921875
    {99999.998f, 8, 2, "********"},  // the float is 100000
    {100000.0f, 8, 2, "********"},
    {-9999.99f, 8, 2, "-9999.99"},
    {-10000.0f, 8, 2, "********"},
    {99999.99f, 12, 6, "99999.992188"},
    {100000.0f, 12, 6, "************"},
    {-9999.99f, 12, 6, "-9999.990234"},
    {-10000.0f, 12, 6, "************"},
    {1e10f, 8, 2, "********"},
    {FLT_MAX, 12, 6, "************"},
    {-FLT_MAX, 8, 2, "********"},
    {-999.0f, 8, 2, " -999.00"},
    {9.99f, 8, 2, "    9.99"},
    // Not a number, right-justified.
    {kNaN, 3, 1, "NaN"},
    {kNaN, 5, 2, "  NaN"},
    {kNaN, 7, 2, "    NaN"},
    {kNaN, 12, 6, "         NaN"},
    {-kNaN, 8, 2, "     NaN"},
    // Infinities: the word when it fits, else Inf, else asterisks.
    {kInf, 5, 2, "  Inf"},
    {-kInf, 5, 2, " -Inf"},
    {kInf, 7, 2, "    Inf"},
    {-kInf, 7, 2, "   -Inf"},
    {-kInf, 8, 2, "    -Inf"},
    {kInf, 12, 6, "    Infinity"},
    {-kInf, 9, 2, "-Infinity"},
    {kInf, 9, 2, " Infinity"},
    {kInf, 3, 1, "Inf"},
    {-kInf, 3, 1, "***"},
    {-kInf, 4, 1, "-Inf"},
    {kInf, 2, 0, "**"},
};

TEST(FixedField, RoundsAndLaysOutEachValue) {
  for (const FixedFieldCase& c : kFixedFields) {
    SCOPED_TRACE(testing::Message()
                 << "F" << c.width << "." << c.decimals << " of " << static_cast<double>(c.value));
    EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), c.field);
  }
}

// With no digits after the point the point still stands: F w.0 of 2.5 is
// "2." right-justified, halfway values going to even.
const FixedFieldCase kFixedFieldsWithoutDecimals[] = {
    {2.5f, 5, 0, "   2."},  {3.5f, 5, 0, "   4."},   {0.5f, 4, 0, "  0."},  {1.5f, 4, 0, "  2."},
    {-2.5f, 5, 0, "  -2."}, {-0.25f, 5, 0, "  -0."}, {7.0f, 3, 0, " 7."},   {12.75f, 3, 0, "13."},
    {99.0f, 2, 0, "**"},  // "99." needs three characters
    {-9.0f, 2, 0, "**"},    {kNaN, 5, 0, "  NaN"},   {kInf, 5, 0, "  Inf"},
};

TEST(FixedField, WithoutDecimalsKeepsThePoint) {
  for (const FixedFieldCase& c : kFixedFieldsWithoutDecimals) {
    SCOPED_TRACE(testing::Message()
                 << "F" << c.width << "." << c.decimals << " of " << static_cast<double>(c.value));
    EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), c.field);
  }
}

// A field wider than any of the tool's own is laid out by the same rule.
TEST(FixedField, WideFieldsHoldLongTexts) {
  EXPECT_EQ(fixed_field(0.5f, 80, 70), blanks(8) + "0.5" + std::string(69, '0'));
  EXPECT_EQ(fixed_field(-0.5f, 73, 70), "-0.5" + std::string(69, '0'));
  EXPECT_EQ(fixed_field(0.5f, 71, 70), std::string(71, '*'));
  EXPECT_EQ(fixed_field(FLT_MAX, 70, 30),
            "340282346638528859811704183484516925440." + std::string(30, '0'));
}

// k + 0.5 is exact in binary: F8.0 writes its even neighbour and the point.
TEST(FixedField, HalvesWithoutDecimalsGoToEven) {
  int wrong = 0;
  for (int k = 0; k < 2000; ++k) {
    float half = static_cast<float>(k) + 0.5f;
    std::string even = std::to_string(k % 2 == 0 ? k : k + 1) + ".";
    std::string expected = blanks(8 - static_cast<int>(even.size())) + even;
    if (fixed_field(half, 8, 0) != expected && ++wrong <= 5)
      ADD_FAILURE() << "F8.0 of " << half << ": \"" << fixed_field(half, 8, 0) << "\", expected \""
                    << expected << "\"";
  }
  EXPECT_EQ(wrong, 0);
}

// k/8 is exact in binary: F8.2 of an odd k/8 is a half, written as its even
// neighbour.
TEST(FixedField, EighthsToTwoDecimalsGoToEven) {
  for (int k = 0; k < 800; ++k) {
    float eighth = static_cast<float>(k) / 8.0f;
    int thousandths = k * 125;
    int cents = thousandths / 10;
    if (thousandths % 10 == 5 && cents % 2 == 1) ++cents;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
    std::string expected = blanks(8 - static_cast<int>(std::string(text).size())) + text;
    EXPECT_EQ(fixed_field(eighth, 8, 2), expected) << eighth;
    EXPECT_EQ(fixed_field(-eighth, 8, 2),
              blanks(7 - static_cast<int>(std::string(text).size())) + "-" + text)
        << -eighth;
  }
}

// ---------------------------------------------------------------------------
// Templated writes.

struct TemplateCase {
  const char* layout;
  std::vector<Item> items;
  std::string lines;  // every line with its line feed
};

const std::vector<TemplateCase>& template_cases() {
  static const std::vector<TemplateCase> cases = {
      // No items, template starting with a field: an empty line.
      {"I4", {}, "\n"},
      {"I4,9F8.2,F12.6,I10", {}, "\n"},
      {"I4,'x'", {}, "\n"},
      {"F5.2,',',F5.2,',',F7.2", {}, "\n"},
      // Literals before the first field are written.
      {"'ab',I4", {}, "ab\n"},
      {"'ab',I4,'cd'", {I(7)}, "ab   7cd\n"},
      {"\"say\",1X,A3", {T("yes")}, "say yes\n"},
      {"'a,b'", {}, "a,b\n"},
      {"''", {}, "\n"},
      {"", {}, "\n"},
      // The line stops at the first field without an item.
      {"I2,'a',I2,'b'", {I(1)}, " 1a\n"},
      {"I2,'a',I2,'b'", {I(1), I(2)}, " 1a 2b\n"},
      {"9F8.2", {R(1.0f), R(-2.5f), R(0.125f)}, "    1.00   -2.50    0.12\n"},
      {"9F8.2",
       {R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9)},
       "    1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00    9.00\n"},
      {"I4,9F8.2,F12.6,I10",
       {I(1), R(0.5f), R(0.0f), R(0.75f), R(12.25f), R(1.5f), R(-3.25f), R(10.0f), R(-0.5f),
        R(2.0f)},
       "   1    0.50    0.00    0.75   12.25    1.50   -3.25   10.00   -0.50    2.00\n"},
      {"I4,9F8.2,F12.6,I10",
       {I(400), R(kNaN), R(kInf), R(-kInf), R(-0.0f), R(99999.99f), R(-10000.0f), R(0.125f),
        R(0.375f), R(-0.004f), R(0.1f), I(30000)},
       " 400     NaNInfinity    -Inf   -0.0099999.99********    0.12    0.38   -0.00"
       "    0.100000     30000\n"},
      // The means line: three fields and two literal commas.
      {"F5.2,',',F5.2,',',F7.2", {R(0.5f), R(-0.75f), R(12.25f)}, " 0.50,-0.75,  12.25\n"},
      {"F5.2,',',F5.2,',',F7.2", {R(kInf), R(-kInf), R(kInf)}, "  Inf, -Inf,    Inf\n"},
      {"F5.2,',',F5.2,',',F7.2", {R(kNaN), R(-12.3f), R(-1000.0f)}, "  NaN,*****,*******\n"},
      {"F5.2,',',F5.2,',',F7.2", {R(0.5f)}, " 0.50,\n"},
      // Blanks.
      {"3X,I2", {I(7)}, "    7\n"},
      {"X,I2", {I(7)}, "  7\n"},
      {"I2,3X", {I(7)}, " 7   \n"},
      {"3X,I2", {}, "   \n"},
      // Line breaks.
      {"I4,/", {I(5)}, "   5\n\n"},
      {"/", {}, "\n\n"},
      {"I1,/,I1", {I(1), I(2)}, "1\n2\n"},
      {"I1,/,I1", {I(1)}, "1\n\n"},
      {"'a',/,'b',/,'c'", {}, "a\nb\nc\n"},
      {"I1,/,/,I1", {I(1), I(2)}, "1\n\n2\n"},
      // Text fields.
      {"A2,':',A2,':',A2", {T("09"), T("05"), T("03")}, "09:05:03\n"},
      {"' Created     :      ',A2,':',A2,':',A2,'  ',A2,'-',A2,'-',A4,/",
       {T("09"), T("05"), T("03"), T("07"), T("03"), T("2012")},
       " Created     :      09:05:03  07-03-2012\n\n"},
      {"' Created     :      ',A2,':',A2", {}, " Created     :      \n"},
      // Integers in templates.
      {"I4,I10", {I(12345), I(-5)}, "****        -5\n"},
      {"I4,I10", {I(-999), I(2147483647)}, "-9992147483647\n"},
  };
  return cases;
}

TEST(TemplatedLines, LayItemsIntoTheFieldsOfTheTemplate) {
  for (const TemplateCase& c : template_cases()) {
    SCOPED_TRACE(std::string("template ") + c.layout);
    EXPECT_EQ(templated_lines(parse_template(c.layout), c.items), c.lines);
  }
}

TEST(TemplatedLines, RepeatCountExpandsToThatManyFields) {
  LayoutTemplate nine = parse_template("9F8.2");
  ASSERT_EQ(nine.size(), 9u);
  for (const Element& e : nine) {
    EXPECT_EQ(e.kind, Element::Kind::kFixed);
    EXPECT_EQ(e.width, 8);
    EXPECT_EQ(e.decimals, 2);
  }
  EXPECT_EQ(parse_template("I4,9F8.2,F12.6,I10").size(), 12u);
}

TEST(TemplatedLines, MalformedTemplatesAreRefused) {
  for (const char* notation : {"I", "F8", "F8.", "9", "'open", "2(I4,1X)", "Q3", "33I1"}) {
    SCOPED_TRACE(notation);
    EXPECT_THROW(parse_template(notation), std::invalid_argument);
  }
}

// Templates of the tool are parsed when it is built, and each templated write
// is checked there against its items.
constexpr LayoutTemplate kRow = parse_template("I4,9F8.2,F12.6,I10");
constexpr LayoutTemplate kStamp = parse_template("' at ',A2,':',A2,/");
static_assert(kRow.size() == 12);
static_assert(takes_items<>(kRow));
static_assert(takes_items<int32_t, float, float>(kRow));
static_assert(takes_items<int32_t, float, float, float, float, float, float, float, float, float,
                          float, int32_t>(kRow));
static_assert(!takes_items<float>(kRow), "a real in the integer field");
static_assert(!takes_items<int32_t, int32_t>(kRow), "an integer in a real field");
static_assert(!takes_items<int32_t, float, float, float, float, float, float, float, float, float,
                           float, int32_t, int32_t>(kRow),
              "more items than fields");
static_assert(takes_items<std::string_view, const char*>(kStamp));
static_assert(!takes_items<int32_t>(kStamp), "an integer in a text field");

TEST(TemplatedLines, CheckedWritesLayTheirItemsAsTheTemplateSays) {
  EXPECT_EQ(layout_lines<kRow>(int32_t{12}, 0.85f), "  12    0.85\n");
  EXPECT_EQ(layout_lines<kRow>(), "\n");
  EXPECT_EQ(layout_lines<kStamp>(std::string_view("09"), "05"), " at 09:05\n\n");
}

// ---------------------------------------------------------------------------
// Writes through a channel: every line ends with a line feed alone.

using memory_files::memory_file;
std::string contents(int fd) { return memory_files::read_memory_file(fd); }

TEST(LineWriterChannel, EachWriteProducesWholeLinesEndingInALineFeed) {
  int fd = memory_file();
  {
    OutputChannel channel = OutputChannel::stream(fd, "test");
    write_line(channel, {});
    write_line(channel, {T("vetra_config.txt exists ="), L(true)});
    std::vector<Item> items = {T("No of streamflow data points "), I(120)};
    write_line(channel, std::span<const Item>(items));
    write_templated(channel, parse_template("I4,/"), {I(5)});
    write_templated(channel, parse_template("I4"), {});
    write_templated(channel, parse_template("F5.2,',',F5.2,',',F7.2"),
                    {R(0.5f), R(-0.75f), R(12.25f)});
    channel.close();
  }
  EXPECT_EQ(contents(fd),
            " \n"
            " vetra_config.txt exists = T\n"
            " No of streamflow data points          120\n"
            "   5\n"
            "\n"
            "\n"
            " 0.50,-0.75,  12.25\n");
  ::close(fd);
}

}  // namespace
}  // namespace vetra
