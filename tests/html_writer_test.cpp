// The markup writer: every text escaped, bytes XML does not allow replaced,
// elements closed in order, compact coordinates and path data.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "html/markup_writer.h"

namespace vetra {
namespace {

TEST(Escaping, MarkupCharactersBecomeReferences) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"plain run_01", "plain run_01"},
      {"a&b", "a&amp;b"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"say \"hi\" & 'bye'", "say &quot;hi&quot; &amp; &#39;bye&#39;"},
      {"&amp;", "&amp;amp;"},
      {"]]>", "]]&gt;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.expected) << c.text;
}

TEST(Escaping, BytesOutsideXmlBecomeTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"caf\xC3\xA9 \xE6\xB0\xB4 \xF0\x9F\x8C\x8A", "caf\xC3\xA9 \xE6\xB0\xB4 \xF0\x9F\x8C\x8A"},
      {"tab\there\nnew\rline", "tab\there\nnew\rline"},
      {std::string("nul\0x", 5), "nul" + fffd + "x"},
      {"bell\x07", "bell" + fffd},
      {"latin1 \xE9t\xE9", "latin1 " + fffd + "t" + fffd},
      {"cut \xE6\xB0", "cut " + fffd + fffd},
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"beyond \xF4\x90\x80\x80", "beyond " + fffd + fffd + fffd + fffd},
      {"nonchar \xEF\xBF\xBE", "nonchar " + fffd + fffd + fffd},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.expected) << c.text;
}

TEST(MarkupWriter, ElementsCloseInOrderAndTextIsEscaped) {
  std::string out;
  MarkupWriter w(out);
  w.start("p").attr("class", Fixed("note")).attr_text("title", "a \"b\" <c>");
  w.text("1 < 2 & 3");
  w.start("br").end();
  w.element("b", "x'y");
  w.end();
  EXPECT_EQ(out,
            "<p class=\"note\" title=\"a &quot;b&quot; &lt;c&gt;\">1 &lt; 2 &amp; 3<br/>"
            "<b>x&#39;y</b></p>");
  EXPECT_EQ(w.depth(), 0u);
}

TEST(MarkupWriter, EmptyElementsCloseByTheirKind) {
  std::string out;
  MarkupWriter w(out);
  w.start("div").end();  // an empty HTML element keeps its end tag
  w.start("meta").attr("charset", Fixed("utf-8")).end();
  w.start("svg").start("path").attr("d", Fixed("M0 0")).end().start("text").text("t").end().end();
  EXPECT_EQ(out, "<div></div><meta charset=\"utf-8\"/><svg><path d=\"M0 0\"/><text>t</text></svg>");
}

TEST(MarkupWriter, NumbersAndLinks) {
  std::string out;
  MarkupWriter w(out);
  w.start("a").attr("href", "#location-", 42).attr("x", 12.25).attr("y", -0.04).attr("n", 7);
  w.end();
  EXPECT_EQ(out, "<a href=\"#location-42\" x=\"12.3\" y=\"0\" n=\"7\"></a>");
}

TEST(Coordinates, OneDecimalAtMostAndClamped) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},           {12, "12"},          {12.04, "12"},        {12.05, "12.1"},
      {-3.26, "-3.3"},    {-0.04, "0"},        {0.5, "0.5"},         {1e30, "100000"},
      {-1e30, "-100000"}, {std::nan(""), "0"}, {INFINITY, "100000"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_coordinate(out, c.value);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(PathData, RelativeLinesFromRoundedPointsDotsAndAxisLines) {
  PathData path;
  path.move_to(1, 2);
  path.line_to(3, 4.5);   // l2 2.5
  path.line_to(5.04, 4);  // then implied: 2 -0.5 as "2-.5"
  path.line_to(5.08, 4);  // from the rounded point 5.0: 0.1, as ".1" after "-.5"
  path.move_to(10, 10);
  path.dot();
  path.line_to(11, 12);  // after a dot the letter is needed again
  path.vertical_to(20);
  path.line_to(12, 13);  // relative to (11, 20)
  path.horizontal_to(30);
  path.move_to(31, 14);    // from (30, 13) in fewer characters: m1 1
  path.line_to(31, 16.5);  // straight down: v2.5
  path.line_to(31, 15);    // and up, in the same command: -1.5
  path.line_to(33, 15);    // level: h2
  path.move_to(80, 90);    // shorter as it is: M80 90
  std::string out;
  MarkupWriter w(out);
  w.start("path").attr("d", path).end();
  EXPECT_EQ(out,
            "<path d=\"M1 2l2 2.5 2-.5h.1M10 10h0l1 2V20l1-7H30m1 1v2.5-1.5h2M80 90\"></path>");
}

// The text of a number of tenths in path data: "-12.5", "3", and below 1
// without the leading zero (".5", "-.3").
std::string path_number(int64_t tenths) {
  const int64_t magnitude = tenths < 0 ? -tenths : tenths;
  std::string text = tenths < 0 ? "-" : "";
  if (magnitude >= 10 || magnitude == 0) text += std::to_string(magnitude / 10);
  if (magnitude % 10 != 0) text += "." + std::to_string(magnitude % 10);
  return text;
}

TEST(PathData, NumbersOfEveryLengthAsTheirCoordinatesWhereverThePathGrows) {
  // Steps of a line in tenths: every length a number can have, both signs,
  // with and without a tenth, across the whole clamped range, each a tenth
  // to the right (so a line, not a vertical step; 0 is the first test's);
  // the path grows from nothing or from a little room a long way past it.
  const int64_t magnitudes[] = {1,      5,      9,      10,      15,      99,     100,
                                101,    999,    1000,   9999,    10000,   12345,  99999,
                                100000, 123456, 999999, 1000000, 1999999, 2000000};
  for (const size_t room : {size_t{0}, size_t{1}, size_t{40}}) {
    PathData path;
    path.reserve(room);
    int64_t x = 0, y = -1000000;
    path.move_to(0, static_cast<double>(y) / 10.0);
    std::string expected = "M0" + path_number(y) + "l";
    bool after_letter = true, had_point = false;
    for (int round = 0; round < 40; ++round)
      for (const int64_t magnitude : magnitudes)
        for (const int64_t sign : {1, -1}) {
          const int64_t step = sign * magnitude;
          if (y + step > 1000000 || y + step < -1000000) continue;
          x += 1;
          y += step;
          path.line_to(static_cast<double>(x) / 10.0, static_cast<double>(y) / 10.0);
          // The two numbers of the line: a tenth across, then the step.
          for (const int64_t number : {int64_t{1}, step}) {
            const std::string text = path_number(number);
            const bool fraction = number != 0 && number > -10 && number < 10;
            if (!(after_letter || number < 0 || (fraction && had_point))) expected += ' ';
            expected += text;
            after_letter = false;
            had_point = text.find('.') != std::string::npos;
          }
        }
    std::string out;
    MarkupWriter w(out);
    w.start("path").attr("d", path).end();
    EXPECT_EQ(out, "<path d=\"" + expected + "\"></path>") << room;
    EXPECT_EQ(path.size(), expected.size());
  }
}

TEST(PathData, DotsEachMovedToFromTheOneBefore) {
  PathData dots;
  dots.dot_at(98, 252);  // the first from the origin
  dots.dot_at(98, 252);  // the same place again: still drawn
  dots.dot_at(101, 250);
  dots.dot_at(90.5, 260);
  std::string out;
  MarkupWriter w(out);
  w.start("path").attr("d", dots).end();
  EXPECT_EQ(out, "<path d=\"M98 252h0m0 0h0m3-2h0m-10.5 10h0\"></path>");
}

}  // namespace
}  // namespace vetra
