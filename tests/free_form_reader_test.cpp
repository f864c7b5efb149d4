// The free-form reader, one table of reads: a source text, the reads made on
// it one after the other (their target lists), and what each read leaves in
// its targets and reports as its status.
//
// A read is written as a string of target kinds: i a 32-bit integer, r a
// single-precision real, c a one-character text; reads are separated by ';'.
// The outcome of each read is its targets in order, then ':' and the status;
// outcomes are separated by ';'. A target the read did not set shows as '-';
// an integer shows in decimal, a real as %.9g (exact for single precision;
// inf, -inf, nan, -0 as such), a character between apostrophes.

#include "input/free_form_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "input/leading_stamps.h"
#include "input/padded_record.h"
#include "input/record_source.h"
#include "memory_file.h"

namespace vetra {
namespace {

// What every target holds before a read: values no case reads.
constexpr int32_t kIntegerBefore = -123456789;
constexpr uint32_t kRealBeforeBits = 0xC2F6E979u;  // -123.456
constexpr char kTextBefore = '#';

using memory_files::memory_file;

std::string show_real(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string show_integer(int32_t value) {
  return value == kIntegerBefore ? "-" : std::to_string(value);
}

std::string show_real_target(float value) {
  return std::bit_cast<uint32_t>(value) == kRealBeforeBits ? "-" : show_real(value);
}

// Whether `targets` has the layout of a series record: an optional integer,
// then pairs of reals.
bool is_series_layout(std::string_view targets) {
  std::string_view reals = targets.substr(!targets.empty() && targets[0] == 'i' ? 1 : 0);
  if (reals.empty() || reals.size() % 2 != 0) return false;
  return reals.find_first_not_of('r') == std::string_view::npos;
}

// How a read of reals is made: one real() per target, or real_pairs() for a
// read of series layout.
enum class Reals { kOneByOne, kInPairs };

// Makes one read of `targets` and describes what it did. Also holds the read
// to the rule that a status, once not 0, stays.
std::string one_read(FreeFormReader& reader, std::string_view targets, Reals reals) {
  std::string shown;
  reader.begin();
  if (reals == Reals::kInPairs && is_series_layout(targets)) {
    int32_t status = 0;
    if (targets[0] == 'i') {
      int32_t junk = kIntegerBefore;
      status = reader.integer(junk);
      shown += show_integer(junk) + " ";
    }
    const size_t pairs = (targets.size() - (targets[0] == 'i' ? 1 : 0)) / 2;
    std::vector<float> act(pairs, std::bit_cast<float>(kRealBeforeBits));
    std::vector<float> sim(pairs, std::bit_cast<float>(kRealBeforeBits));
    if (status == 0) {
      status = reader.real_pairs(act.data(), sim.data(), static_cast<int32_t>(pairs));
    }
    for (size_t k = 0; k < pairs; ++k) {
      shown += show_real_target(act[k]) + " " + show_real_target(sim[k]) + " ";
    }
    int32_t ended = reader.end();
    EXPECT_EQ(ended, status) << "end() and real_pairs() disagree";
    return shown + ":" + std::to_string(ended);
  }
  int32_t status = 0;
  for (char kind : targets) {
    int32_t step = 0;
    std::string value;
    if (kind == 'i') {
      int32_t target = kIntegerBefore;
      step = reader.integer(target);
      value = show_integer(target);
    } else if (kind == 'r') {
      float target = std::bit_cast<float>(kRealBeforeBits);
      step = reader.real(target);
      value = show_real_target(target);
    } else {
      char target = kTextBefore;
      step = reader.text(target);
      value = target == kTextBefore ? "-" : std::string("'") + target + "'";
    }
    if (status != 0) {
      EXPECT_EQ(step, status) << "a later step changed the status";
      EXPECT_EQ(value, "-") << "a step after a failure filled its target";
    }
    status = step;
    shown += value;
    shown += ' ';
  }
  int32_t ended = reader.end();
  if (!targets.empty()) {
    EXPECT_EQ(ended, status) << "end() and the last step disagree";
  }
  shown += ':';
  shown += std::to_string(ended);
  return shown;
}

std::string all_reads(RecordSource& source, std::string_view reads,
                      Reals reals = Reals::kOneByOne) {
  FreeFormReader reader(source);
  std::string shown;
  size_t from = 0;
  for (;;) {
    size_t to = reads.find(';', from);
    if (!shown.empty()) shown += "; ";
    shown +=
        one_read(reader, reads.substr(from, to == std::string_view::npos ? to : to - from), reals);
    if (to == std::string_view::npos) break;
    from = to + 1;
  }
  return shown;
}

std::string read_text(std::string_view text, std::string_view reads,
                      Reals reals = Reals::kOneByOne) {
  RecordSource source(memory_file(text), "test", true);
  return all_reads(source, reads, reals);
}

struct ReadCase {
  const char* source;
  const char* reads;
  const char* outcome;
};

const ReadCase kReads[] = {
    // -- Reads start at the next unread record; the rest of a record is discarded.
    {"3   word\n", "i", "3 :0"},
    {"3   word\n4\n", "i;i", "3 :0; 4 :0"},
    {"1 2 3\n4 5 6\n", "i;i;i", "1 :0; 4 :0; - :-1"},
    {"1 2 3\n4 5 6\n", "ii;ii", "1 2 :0; 4 5 :0"},
    {"1\n2\n3\n", "i;i;i;i", "1 :0; 2 :0; 3 :0; - :-1"},
    {"5,/,x,'open\n6\n", "i;i", "5 :0; 6 :0"},
    // -- Separators: comma, blanks, comma with blanks, tab; record end like a blank.
    {"7, 1.5,2.5\n", "irr", "7 1.5 2.5 :0"},
    {"7 1.5 2.5\n", "irr", "7 1.5 2.5 :0"},
    {"7 , 1.5 ,2.5\n", "irr", "7 1.5 2.5 :0"},
    {"7     1.5\t2.5\n", "irr", "7 1.5 2.5 :0"},
    {"7\t,\t1.5 \t, 2.5\n", "irr", "7 1.5 2.5 :0"},
    {"   \t  7,8\n", "ii", "7 8 :0"},
    {"\t7\t8\t\n", "ii", "7 8 :0"},
    {"7,8   \n", "ii", "7 8 :0"},
    {"1,2,3,4,5,6,7,8,9,10\n", "iiiiiiiiii", "1 2 3 4 5 6 7 8 9 10 :0"},
    // -- A read goes on into the next record; empty and blank records are passed over.
    {"10\n500\n", "ii", "10 500 :0"},
    {"10\n\n   \n\t\n500\n", "ii", "10 500 :0"},
    {"\n\n  \n5\n", "i;i", "5 :0; - :-1"},
    {"1\n2\n3\n4\n", "iiii", "1 2 3 4 :0"},
    {"1 2\n3\n4 5 6\n7\n", "iiii;i", "1 2 3 4 :0; 7 :0"},
    {"1,\n2\n", "ii", "1 2 :0"},
    {"1 ,\n2\n", "ii", "1 2 :0"},
    {"1\n,2\n", "ii", "1 2 :0"},
    {"1 \n , 2\n", "ii", "1 2 :0"},
    // -- Null values leave their targets unchanged.
    {",4.0\n", "rr", "- 4 :0"},
    {" , 4.0\n", "rr", "- 4 :0"},
    {"\n,4.0\n", "rr", "- 4 :0"},
    {"1,,3\n", "iii", "1 - 3 :0"},
    {"1, ,3\n", "iii", "1 - 3 :0"},
    {"1 , \t , 3\n", "iii", "1 - 3 :0"},
    {",,3\n", "iii", "- - 3 :0"},
    {"1,,\n3\n", "iii", "1 - 3 :0"},
    {"1,\n,3\n", "iii", "1 - 3 :0"},
    {",\n", "i;i", "- :0; - :-1"},
    {"1,,,\n", "iii", "1 - - :0"},
    {"y,,n\n", "ccc", "'y' - 'n' :0"},
    {",a\n", "cc", "- 'a' :0"},
    {"'a' ,, 'b'\n", "ccc", "'a' - 'b' :0"},
    {"2,,\n", "ri", "2 - :0"},
    // -- A slash ends the read at once; the rest of the record goes.
    {"1.0,2.0/\n", "rrrrr", "1 2 - - - :0"},
    {"1.0,2.0,/\n", "rrrrr", "1 2 - - - :0"},
    {"1.0 2.0 / 3.0\n4.0\n", "rrrrr;r", "1 2 - - - :0; 4 :0"},
    {"/\n6\n", "i;i", "- :0; 6 :0"},
    {",/\n6\n", "ii;i", "- - :0; 6 :0"},
    {"5/6\n7\n", "ii;i", "5 - :0; 7 :0"},
    {"1\n2/\n3\n", "iiii;i", "1 2 - - :0; 3 :0"},
    {"a/b\n", "cc", "'a' - :0"},
    {"/\n", "c", "- :0"},
    {"'a/b' c\n", "cc", "'a' 'c' :0"},
    // -- Repeat counts.
    {"3*7\n", "iii", "7 7 7 :0"},
    {"3*7\n", "iiii", "7 7 7 - :-1"},
    {"3*7\n8\n", "iiii", "7 7 7 8 :0"},
    {"2*7 8\n", "iii", "7 7 8 :0"},
    {"1*5\n", "i", "5 :0"},
    {"1*-5\n", "i", "-5 :0"},
    {"2*1.5\n", "rr", "1.5 1.5 :0"},
    {"2*1.5E2\n", "rr", "150 150 :0"},
    {"2*1 3\n", "irr", "1 1 3 :0"},  // one repeat over targets of different kinds
    {"3*2\n", "icr", "2 '2' 2 :0"},
    {"5*1\n9\n", "ii;i", "1 1 :0; 9 :0"},  // the copies left over are discarded
    {"4*7\n", "ii;i", "7 7 :0; - :-1"},
    {"2*1/\n", "iiii", "1 1 - - :0"},
    {"2*1,3\n", "iii", "1 1 3 :0"},
    {"12*0\n", "iiiiiiiiiiii", "0 0 0 0 0 0 0 0 0 0 0 0 :0"},
    {"2*'y'\n", "cc", "'y' 'y' :0"},
    {"2*\"n\"\n", "cc", "'n' 'n' :0"},
    {"2*yes\n", "cc", "'y' 'y' :0"},
    {"3*\n", "iii", "- - - :0"},
    {"3*,5\n", "iiii", "- - - 5 :0"},
    {"2*\n5\n", "iii", "- - 5 :0"},
    {"2*  5\n", "iii", "- - 5 :0"},
    {"1 2*\n3\n", "iiii", "1 - - 3 :0"},
    {"2*/\n", "iii", "- - - :0"},
    {"10*\n1\n", "ii;i", "- - :0; 1 :0"},
    {"02*5\n", "ii", "5 5 :0"},
    {"99999999999999999999*1\n", "ii;i", "1 1 :0; - :-1"},
    {"0*5\n", "i", "- :4"},
    {"0*\n", "i", "- :4"},
    {"00*5\n", "r", "- :4"},
    {"1 0*5\n", "ii", "1 - :4"},
    // A zero count is no repeat count: a text target takes 0*c as a word.
    {"0*y\n", "c", "'0' :0"},
    {"0*\n", "c", "'0' :0"},
    {"00*y n\n", "cc", "'0' 'n' :0"},
    {"0*y,5\n", "ci", "'0' 5 :0"},
    {"0*y\n", "ci", "'0' - :-1"},
    {"0*5\n", "ci", "'0' - :-1"},
    {"1 0*y\n", "ic", "1 '0' :0"},
    {"y 0*5\n", "ci", "'y' - :4"},
    // -- Integer targets: sign and digits, fitting 32 bits.
    {"2147483647\n", "i", "2147483647 :0"},
    {"-2147483648\n", "i", "-2147483648 :0"},
    {"+2147483647\n", "i", "2147483647 :0"},
    {"0000000000000000000042\n", "i", "42 :0"},
    {"-000000000000002147483648\n", "i", "-2147483648 :0"},
    {"-0 +0 0\n", "iii", "0 0 0 :0"},
    {"2147483648\n", "i", "- :2"},
    {"-2147483649\n", "i", "- :2"},
    {"99999999999999999999999\n", "i", "- :2"},
    {"2147483648\n3\n", "i;i", "- :2; 3 :0"},
    {"2.0\n", "i", "- :1"},
    {"2.\n", "i", "- :1"},
    {"1e3\n", "i", "- :1"},
    {"12a\n", "i", "- :1"},
    {"x\n", "i", "- :1"},
    {"+\n", "i", "- :1"},
    {"-\n", "i", "- :1"},
    {"--1\n", "i", "- :1"},
    {"'5'\n", "i", "- :1"},
    {"\"5\"\n", "i", "- :1"},
    {"T\n", "i", "- :1"},
    {"1 x 3\n4\n", "iii;i", "1 - - :1; 4 :0"},
    {"x 5\n6\n", "i;i", "- :1; 6 :0"},
    {"2*1.5\n", "ii", "- - :1"},
    {"2*'y'\n", "i", "- :1"},
    // -- Real targets.
    {"2\n", "r", "2 :0"},
    {"-2\n", "r", "-2 :0"},
    {"+2\n", "r", "2 :0"},
    {"1.5E2\n", "r", "150 :0"},
    {"1.5e2\n", "r", "150 :0"},
    {"1.5D2\n", "r", "150 :0"},
    {"1.5d2\n", "r", "150 :0"},
    {"1.5E+2 1.5e+2 1.5D+2 1.5d+2\n", "rrrr", "150 150 150 150 :0"},
    {"15E-1 1500D-3 .15e1 0.015D+2\n", "rrrr", "1.5 1.5 1.5 1.5 :0"},
    {".5 5. -.5 +5.\n", "rrrr", "0.5 5 -0.5 5 :0"},
    {"0.1\n", "r", "0.100000001 :0"},
    {"-0.0 0 -0\n", "rrr", "-0 0 -0 :0"},
    {"123456789\n", "r", "123456792 :0"},
    {"16777217\n", "r", "16777216 :0"},
    {"3.4028235E38\n", "r", "3.40282347e+38 :0"},
    {"1e39 -1e39 1D400\n", "rrr", "inf -inf inf :0"},
    {"1e-50 -1e-50\n", "rr", "0 -0 :0"},
    {"1e-45 1.1754942E-38\n", "rr", "1.40129846e-45 1.17549421e-38 :0"},
    {"NaN nan -NAN +nAn\n", "rrrr", "nan nan -nan nan :0"},
    {"Inf -inf INFINITY -Infinity +iNfInItY\n", "rrrrr", "inf -inf inf -inf inf :0"},
    {"1,5\n", "rr", "1 5 :0"},  // the comma separates; it is no decimal symbol
    {"word\n", "r", "- :3"},
    {"1.5e\n", "r", "- :3"},
    {"1.5+2\n", "r", "- :3"},
    {"1.5E2.0\n", "r", "- :3"},
    {"e5\n", "r", "- :3"},
    {".\n", "r", "- :3"},
    {"1..5\n", "r", "- :3"},
    {"0x10\n", "r", "- :3"},
    {"infinite\n", "r", "- :3"},
    {"'1.5'\n", "r", "- :3"},
    {"1.0 word 3.0\n4.0\n", "rrr;r", "1 - - :3; 4 :0"},
    // -- Targets of different kinds in one read.
    {"1.5,2,3.5\n", "rir", "1.5 2 3.5 :0"},
    {"1.5,,2\n", "rir", "1.5 - 2 :0"},
    {"1.5 , , 2 ,y\n", "rirc", "1.5 - 2 'y' :0"},
    {"1.5,y,2\n", "rci", "1.5 'y' 2 :0"},
    {"7 'n' 2.5e1\n", "icr", "7 'n' 25 :0"},
    {"2.5 7.5\n", "ri", "2.5 - :1"},
    // -- One-character text targets.
    {"y\n", "c", "'y' :0"},
    {"yes\n", "c", "'y' :0"},
    {"Yes no\n", "cc", "'Y' 'n' :0"},
    {"y,n\n", "cc", "'y' 'n' :0"},
    {"  n  \n", "c", "'n' :0"},
    {"1/\n", "c", "'1' :0"},
    {"'y'\n", "c", "'y' :0"},
    {"\"y\"\n", "c", "'y' :0"},
    {"'yes, no/ maybe'\n", "c", "'y' :0"},
    {"' y'\n", "c", "' ' :0"},
    {"''\n", "c", "' ' :0"},
    {"\"\"\n", "c", "' ' :0"},
    {"'',x\n", "cc", "' ' 'x' :0"},
    {"''''\n", "c", "''' :0"},
    {"\"\"\"\"\n", "c", "'\"' :0"},
    {"'don''t' x\n", "cc", "'d' 'x' :0"},
    {"'''tis' x\n", "cc", "''' 'x' :0"},
    {"\"say \"\"hi\"\"\" x\n", "cc", "'s' 'x' :0"},
    {"'it''s, a/b' z\n", "cc", "'i' 'z' :0"},
    {"\"a'b\" z\n", "cc", "'a' 'z' :0"},
    {"'a,b',c\n", "cc", "'a' 'c' :0"},
    {"'a b' c\n", "cc", "'a' 'c' :0"},
    {"'abc\nz\n", "c;c", "'a' :0; 'z' :0"},  // a quoted value ends at the record end
    {"'a b, c/\nz\n", "cc", "'a' 'z' :0"},
    {"'\nz\n", "cc", "' ' 'z' :0"},
    // -- The end of the source.
    {"", "i", "- :-1"},
    {"", "i;i;r;c", "- :-1; - :-1; - :-1; - :-1"},
    {"\n", "i;i", "- :-1; - :-1"},
    {"\n  \n\t\n", "r", "- :-1"},
    {"3\n", "i;i;i", "3 :0; - :-1; - :-1"},
    {"1,2\n", "iii;i", "1 2 - :-1; - :-1"},
    {"1,2,\n", "iii;i", "1 2 - :-1; - :-1"},
    {"1.5\n", "rrc;c", "1.5 - - :-1; - :-1"},
    {"1 x\n", "i;i", "1 :0; - :-1"},
    // -- Line ends: CR LF, and a last record without one.
    {"5\r\n6\r\n", "i;i;i;i", "5 :0; 6 :0; - :-1; - :-1"},
    {"5\r\n6", "i;i;i", "5 :0; 6 :0; - :-1"},
    {"5", "i;i", "5 :0; - :-1"},
    {"1,2", "ii", "1 2 :0"},
    {"1,2", "iii", "1 2 - :-1"},
    {"1.5\r\n", "r", "1.5 :0"},
    {"y\r\n", "c", "'y' :0"},
    {"'y\r\nz\r\n", "c;c", "'y' :0; 'z' :0"},
    {"'ab'\r\n", "cc", "'a' - :-1"},
    {"\r\n\r\n  \r\n5\r\n", "i", "5 :0"},
    {"1,\r\n2\r\n", "ii", "1 2 :0"},
    {"1,,\r\n2\r\n", "iii", "1 - 2 :0"},
    {"7, 1.5, 2.5\r\n8, 3.5, 4.5", "irr;irr;i", "7 1.5 2.5 :0; 8 3.5 4.5 :0; - :-1"},
    {"2*\r\n", "ii", "- - :0"},
    {"1/\r\n2\r\n", "ii;i", "1 - :0; 2 :0"},
    // -- A CR alone ends a record as LF and CR LF do.
    {"5\r6\r", "i;i;i", "5 :0; 6 :0; - :-1"},
    {"5\r6", "i;i;i", "5 :0; 6 :0; - :-1"},
    {"5 6\r7\r", "i;i", "5 :0; 7 :0"},
    {"1,\r2\r", "ii", "1 2 :0"},
    {"1,\r,2\r", "iii", "1 - 2 :0"},
    {"5\r\r\n6\n", "i;i", "5 :0; 6 :0"},
    {"5\n\r6\r\n", "i;i;i", "5 :0; 6 :0; - :-1"},
    {"'y\rz\r", "c;c", "'y' :0; 'z' :0"},
    {"y\r", "c;c", "'y' :0; - :-1"},
    {"7,1.5,2.5\r8,3.5,4.5\r", "irr;irr;i", "7 1.5 2.5 :0; 8 3.5 4.5 :0; - :-1"},
    {"7,1.5\r2.5\r", "irr", "7 1.5 2.5 :0"},
    // -- Reads of series layout: a leading integer, then pairs of reals.
    {"17,1.5,2.5,3.5,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17, 1.5, 2.5, 3.5, 4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17 ,1.5 ,2.5 ,3.5 ,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17 1.5 2.5 3.5 4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17\t1.5\t2.5\t3.5\t4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,\t1.5,\t2.5 \t,3.5\t, 4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"  17,1.5 ,   2.5,3.5,          4.5   \n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,3.5,4.5", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,3.5,4.5\r\n18,5.5,6.5,7.5,8.5", "irrrr;irrrr;i",
     "17 1.5 2.5 3.5 4.5 :0; 18 5.5 6.5 7.5 8.5 :0; - :-1"},
    {"17,1.5,2.5,3.5,4.5,5.5,junk\n1,2,3,4,5\n", "irrrr;irrrr",
     "17 1.5 2.5 3.5 4.5 :0; 1 2 3 4 5 :0"},
    {"17,1.5,2.5,3.5,4.5 'open\n1,2,3,4,5\n", "irrrr;irrrr", "17 1.5 2.5 3.5 4.5 :0; 1 2 3 4 5 :0"},
    {"17,1.5,,3.5,4.5\n", "irrrr", "17 1.5 - 3.5 4.5 :0"},
    {"17,,2.5,3.5,4.5\n", "irrrr", "17 - 2.5 3.5 4.5 :0"},
    {"17,1.5, ,3.5,4.5\n", "irrrr", "17 1.5 - 3.5 4.5 :0"},
    {"17,1.5,,,4.5\n", "irrrr", "17 1.5 - - 4.5 :0"},
    {"17,1.5,2.5,3.5,\n", "irrrr", "17 1.5 2.5 3.5 - :-1"},
    {"17,1.5,2.5,3.5,\n4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,3.5,,\n9\n", "irrrr;i", "17 1.5 2.5 3.5 - :0; 9 :0"},
    {"17,1.5,2.5\n3.5,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,\n3.5,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,\n,3.5,4.5\n", "irrrr", "17 1.5 2.5 - 3.5 :0"},
    {"17\n1.5\n\n2.5\n 3.5\n4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5/\n3.5,4.5\n", "irrrr;rr", "17 1.5 2.5 - - :0; 3.5 4.5 :0"},
    {"17,1.5,2.5,/,4\n", "irrrr", "17 1.5 2.5 - - :0"},
    {"17,1.5 / 2.5\n", "irrrr", "17 1.5 - - - :0"},
    {"17,/\n", "irrrr", "17 - - - - :0"},
    {"17,2*1.5,3.5,4.5\n", "irrrr", "17 1.5 1.5 3.5 4.5 :0"},
    {"17,1.5,2*2.5,4.5\n", "irrrr", "17 1.5 2.5 2.5 4.5 :0"},
    {"17,4*0\n", "irrrr", "17 0 0 0 0 :0"},
    {"17,2*,3.5,4.5\n", "irrrr", "17 - - 3.5 4.5 :0"},
    {"17,1.5,3*\n", "irrrr", "17 1.5 - - - :0"},
    {"17,9*1\n", "irrrr;i", "17 1 1 1 1 :0; - :-1"},
    {"17,1.5,2.5,x,4.5\n", "irrrr", "17 1.5 2.5 - - :3"},
    {"17,1.5,2.5x,3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,2..5,3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,-,3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,.,3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,+.e1,3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,'2.5',3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,2.5;3.5,4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17,1.5,2.5\r3.5,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,1.5,2.5,3.5,0*4.5\n", "irrrr", "17 1.5 2.5 3.5 - :4"},
    {"x,1.5,2.5\n9\n", "irr;i", "- - - :1; 9 :0"},
    {"17.0,1.5,2.5\n", "irr", "- - - :1"},
    {"17,1.5\r\n", "irr", "17 1.5 - :-1"},
    {"17,1.5e2,2.5D-1,-3.5,+4.5\n", "irrrr", "17 150 0.25 -3.5 4.5 :0"},
    {"17,1.5E+2,2.5d+0,-35e-1,+.45E1\n", "irrrr", "17 150 2.5 -3.5 4.5 :0"},
    {"17,-0,-0.0,0,+0.\n", "irrrr", "17 -0 -0 0 0 :0"},
    {"17,nan,inf,-Infinity,1e39\n", "irrrr", "17 nan inf -inf inf :0"},
    {"17,0.1,0.2,0.3,0.7\n", "irrrr", "17 0.100000001 0.200000003 0.300000012 0.699999988 :0"},
    {"17,12345678,1234567.8,16777215,1677721.6\n", "irrrr",
     "17 12345678 1234567.75 16777215 1677721.62 :0"},
    {"17,16777216,16777217,1677721.7,.16777217\n", "irrrr",
     "17 16777216 16777216 1677721.75 0.167772174 :0"},
    {"17,0.00000001,00000001.5,.5,5.\n", "irrrr", "17 9.99999994e-09 1.5 0.5 5 :0"},
    {"17,99999999,0.99999999,9.9999999,0.000000000000000000000000000000000000000000001\n", "irrrr",
     "17 100000000 1 10 1.40129846e-45 :0"},
    {"17,1.5,                                                                       2.5,3.5,4.5\n",
     "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17,123456.7,1234567,12345.678,0.1234567\n", "irrrr",
     "17 123456.703 1234567 12345.6777 0.123456702 :0"},
    // Values of other forms between the commas, among plain ones.
    {"17,2407.4209,4999.9999,0.30000001192092896,12.345000267028809\n", "irrrr",
     "17 2407.4209 5000 0.300000012 12.3450003 :0"},
    {"17,1.234500e+01,-2.5E-3,1d2,NaN\n", "irrrr", "17 12.3450003 -0.00249999994 100 nan :0"},
    {"17, 2407.4209 , 1e2 ,-inf, 1.5\n", "irrrr", "17 2407.4209 100 -inf 1.5 :0"},
    {"17,1.5,-1234.5678,2.5,1e2\n", "irrrr", "17 1.5 -1234.56775 2.5 100 :0"},
    {"17,1.5e2,x,3.5,4.5\n", "irrrr", "17 150 - - - :3"},
    {"17,1.5e2,,3.5e0,4\n", "irrrr", "17 150 - 3.5 4 :0"},
    {"17,1.5e2,2*3.5,4.5\n", "irrrr", "17 150 3.5 3.5 4.5 :0"},
    {"17,1.5e2,'3.5',4.5,5\n", "irrrr", "17 150 - - - :3"},
    {"17,1e2,2e2/,3e2\n", "irrrr", "17 100 200 - - :0"},
    {"17,1e2,2e2 3e2,4e2\n", "irrrr", "17 100 200 300 400 :0"},
    // Values separated by blanks or tabs, and values aligned left before their
    // commas, among nulls, repeats, slashes, quotes and other forms.
    {"17 1.5 2.5 3.5 4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17\t1.5\t-2.5\t3.5\t4.5\n", "irrrr", "17 1.5 -2.5 3.5 4.5 :0"},
    {"17 1.5  2.5 \t3.5 4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17 1.5 ,2.5 3.5,,4.5\n", "irrrr", "17 1.5 2.5 3.5 - :0"},
    {"17 1.5 2*2.5 4.5\n", "irrrr", "17 1.5 2.5 2.5 4.5 :0"},
    {"17 1.5 2* 4.5 5.5\n", "irrrr", "17 1.5 - - 4.5 :0"},
    {"17 1.5 2.5/ 3.5 4.5\n", "irrrr", "17 1.5 2.5 - - :0"},
    {"17 1.5 '2.5' 3.5 4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17 1.5 x 3.5 4.5\n", "irrrr", "17 1.5 - - - :3"},
    {"17 1.5\n2.5 3.5\t4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    {"17 2407.4209 0.30000001192092896 1.234500e+01 NaN\n", "irrrr",
     "17 2407.4209 0.300000012 12.3450003 nan :0"},
    {"17,1.5    ,-2.5   ,3.5     ,4.5     \n", "irrrr", "17 1.5 -2.5 3.5 4.5 :0"},
    {"17,1.5    ,       ,3.5     ,4.5\n", "irrrr", "17 1.5 - 3.5 4.5 :0"},
    {"17,1.5    ,2.5 3.5 ,4.5\n", "irrrr", "17 1.5 2.5 3.5 4.5 :0"},
    // Values of either sign.
    {"17,-1.5,-2.5,3.5,-4.5,-0.0,+1.5\n", "irrrrrr", "17 -1.5 -2.5 3.5 -4.5 -0 1.5 :0"},
};

// Also with real_pairs(), which fills the reals of a series record: it must
// do what one real() per target does, for every read of that layout.
TEST(FreeFormReader, ReadsEachCaseOfTheTable) {
  for (Reals reals : {Reals::kOneByOne, Reals::kInPairs}) {
    for (const ReadCase& c : kReads) {
      SCOPED_TRACE(testing::Message() << "source \"" << c.source << "\", reads " << c.reads
                                      << (reals == Reals::kInPairs ? " in pairs" : ""));
      EXPECT_EQ(read_text(c.source, c.reads, reals), c.outcome);
    }
  }
}

// The same reads over a pipe, fed one byte at a time: the reader must not
// depend on how the bytes arrive.
TEST(FreeFormReader, ReadsEachCaseOfTheTableFromAPipeFedByteByByte) {
  for (Reals reals : {Reals::kOneByOne, Reals::kInPairs}) {
    for (const ReadCase& c : kReads) {
      SCOPED_TRACE(testing::Message() << "source \"" << c.source << "\", reads " << c.reads
                                      << (reals == Reals::kInPairs ? " in pairs" : ""));
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      std::string text = c.source;
      std::thread writer([&] {
        for (char ch : text) {
          if (::write(ends[1], &ch, 1) != 1) break;
        }
        ::close(ends[1]);
      });
      std::string outcome;
      {
        RecordSource source(ends[0], "pipe", true);
        outcome = all_reads(source, c.reads, reals);
        // Drain what the reads left, so the writer can finish.
        PaddedRecord record;
        while (source.next_record(record) == RecordSource::Next::kRecord) {
        }
      }
      writer.join();
      EXPECT_EQ(outcome, c.outcome);
    }
  }
}

// A repeated quoted value is one value, blanks, commas and slashes inside
// its delimiters included: 2*'a b' gives two copies of 'a b', and the value
// after it is the next one.
const ReadCase kRepeatedQuotedValues[] = {
    {"2*'a b',z\n", "ccc", "'a' 'a' 'z' :0"},  {"2*'a b' z\n", "ccc", "'a' 'a' 'z' :0"},
    {"2*'x,y' z\n", "ccc", "'x' 'x' 'z' :0"},  {"2*'p/q' z\n", "ccc", "'p' 'p' 'z' :0"},
    {"2*\" b\" z\n", "ccc", "' ' ' ' 'z' :0"}, {"3*'n o',5\n", "ccci", "'n' 'n' 'n' 5 :0"},
};

TEST(FreeFormReader, RepeatedQuotedValueIsOneValue) {
  for (const ReadCase& c : kRepeatedQuotedValues) {
    SCOPED_TRACE(testing::Message() << "source \"" << c.source << "\", reads " << c.reads);
    EXPECT_EQ(read_text(c.source, c.reads), c.outcome);
  }
}

// The values of a read's targets are set as they are read: after a failure
// the targets before it hold their new values, the later ones their old.
TEST(FreeFormReader, TargetsBeforeAFailureKeepTheirNewValues) {
  RecordSource source(memory_file("1 2.5 bad 4 5\n"), "test", true);
  FreeFormReader reader(source);
  int32_t a = 0, d = 9;
  float b = 0.0f, c = 7.0f;
  reader.begin();
  EXPECT_EQ(reader.integer(a), 0);
  EXPECT_EQ(reader.real(b), 0);
  EXPECT_EQ(reader.real(c), read_status::kNotReal);
  EXPECT_EQ(reader.integer(d), read_status::kNotReal);
  EXPECT_EQ(reader.end(), read_status::kNotReal);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2.5f);
  EXPECT_EQ(c, 7.0f);
  EXPECT_EQ(d, 9);
}

TEST(FreeFormReader, StatusesAreTheNamedConstants) {
  EXPECT_EQ(read_status::kOk, 0);
  EXPECT_EQ(read_status::kEnd, -1);
  EXPECT_GT(read_status::kNotInteger, 0);
  EXPECT_GT(read_status::kIntegerRange, 0);
  EXPECT_GT(read_status::kNotReal, 0);
  EXPECT_GT(read_status::kBadRepeat, 0);
  EXPECT_GT(read_status::kInputError, 0);
  EXPECT_EQ(read_text("x\n", "i"), "- :" + std::to_string(read_status::kNotInteger));
  EXPECT_EQ(read_text("4294967296\n", "i"), "- :" + std::to_string(read_status::kIntegerRange));
  EXPECT_EQ(read_text("x\n", "r"), "- :" + std::to_string(read_status::kNotReal));
  EXPECT_EQ(read_text("0*1\n", "r"), "- :" + std::to_string(read_status::kBadRepeat));
}

// A source the system cannot read gives a positive status, again and again.
TEST(FreeFormReader, ASourceThatCannotBeReadGivesAPositiveStatus) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  RecordSource source(fd, "a directory", true);
  std::string expected = "- :" + std::to_string(read_status::kInputError);
  EXPECT_EQ(all_reads(source, "i;r"), expected + "; " + expected);
  EXPECT_NE(source.error_number(), 0);
}

// A console line that holds nothing makes the read wait for the next line.
TEST(FreeFormReader, AnEmptyConsoleLineWaitsForTheNextLine) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "\n  \n", 4), 4);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(ends[1], "42\n", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(ends[1], "y\n", 2), 2);
    ::close(ends[1]);
  });
  RecordSource console(ends[0], "standard input", true);
  EXPECT_EQ(all_reads(console, "i;c;i"), "42 :0; 'y' :0; - :-1");
  typist.join();
}

// ---------------------------------------------------------------------------
// Random series records, built from values whose single-precision value is
// known beforehand (strtof of the same decimal), written in many forms and
// with every kind of separator, null, repeat and slash between them.

struct BuiltRead {
  int32_t junk = 0;
  std::vector<uint32_t> reals;  // the bits each target ends with
};

struct BuiltSource {
  std::string text;
  std::vector<BuiltRead> reads;
};

class SeriesBuilder {
 public:
  explicit SeriesBuilder(uint64_t seed) : random_(seed) {}

  BuiltSource build(int reads, int max_pairs) {
    BuiltSource out;
    for (int k = 0; k < reads; ++k) add_read(out, 1 + pick(max_pairs), k + 1 == reads);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string digits(int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
    return d;
  }
  static std::string with_point(const std::string& d, int at) {
    return at > static_cast<int>(d.size()) ? d : d.substr(0, at) + "." + d.substr(at);
  }

  // A value in one of its written forms, and its nearest single.
  std::pair<std::string, float> value() {
    std::string body;
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {  // the plain form: at most 8 digits, a point anywhere or none
        std::string d = digits(1 + pick(8));
        body = with_point(d, pick(static_cast<int>(d.size()) + 2));
        break;
      }
      case 3: {  // significands about 2^24
        std::string d = std::to_string(16777216 + pick(201) - 100);
        body = with_point(d, pick(static_cast<int>(d.size()) + 2));
        break;
      }
      case 4:  // many digits after the point
        body = digits(1 + pick(3)) + "." + digits(9 + pick(12));
        break;
      case 5:  // leading zeros
        body = std::string(1 + pick(12), '0') + digits(1 + pick(4));
        if (chance(50)) body += "." + digits(pick(5));
        break;
      case 6: {  // an exponent
        std::string m = digits(1 + pick(9));
        body = with_point(m, pick(static_cast<int>(m.size()) + 1));
        body += "eEdD"[pick(4)];
        int e = pick(81) - 40;
        body += e < 0 ? "-" : (chance(50) ? "+" : "");
        if (chance(20)) body += "0";
        body += std::to_string(e < 0 ? -e : e);
        break;
      }
      default:  // an integer form, up to 12 digits
        body = digits(1 + pick(12));
        break;
    }
    std::string text = (chance(25) ? "-" : (chance(8) ? "+" : "")) + body;
    std::string c_form = text;
    for (char& c : c_form)
      if (c == 'd' || c == 'D') c = 'e';
    return {text, std::strtof(c_form.c_str(), nullptr)};
  }

  void add_read(BuiltSource& out, int pairs, bool last) {
    static const char* const kAnySeparator[] = {",", ",",  ",",  ", ",  " ,",   " , ",
                                                " ", "  ", "\t", ",\t", "\t, ", "   ,   "};
    static const char* const kCommaSeparator[] = {",", ", ", " ,", " , ", ",\t", "\t,"};
    static const char* const kRecordBreak[] = {"\n",   " \n",       ",\n", "\r\n",  ",\r\n",
                                               "\n\n", "\n \n\t\n", "\n,", "\n , ", "\t\n  "};
    static const char* const kTail[] = {"", ",", " junk", ", 1 2 3", " / x", ",'q r", "\t9", ",,"};
    const bool csv = chance(50);  // single commas only, as the model writes them
    const int total = 2 * pairs;
    BuiltRead read;
    read.junk = pick(2000001) - 1000000;
    read.reals.assign(total, kRealBeforeBits);
    std::string text = (read.junk >= 0 && chance(10) ? "+" : "") + std::to_string(read.junk);
    const int slash_at = chance(4) ? pick(total) : -1;  // the target a slash stands before
    bool previous_null = false;
    int filled = 0;
    while (filled < total) {
      if (filled == slash_at) {
        text += chance(50) ? "/" : " / 5";
        previous_null = false;
        break;
      }
      enum { kValue, kNull, kRepeatedNull, kRepeatedValue } kind = kValue;
      const int nulls = csv ? 2 : 8;
      if (chance(nulls))
        kind = kNull;
      else if (chance(4))
        kind = kRepeatedNull;
      else if (chance(4))
        kind = kRepeatedValue;
      const char* separator;
      if (previous_null || kind == kNull)
        separator = kCommaSeparator[pick(6)];
      else if (csv)
        separator = ",";
      else if (chance(8))
        separator = kRecordBreak[pick(10)];
      else
        separator = kAnySeparator[pick(12)];
      text += separator;
      int count = (kind == kRepeatedNull || kind == kRepeatedValue) ? 1 + pick(4) : 1;
      if (kind == kNull) {
        // nothing between the commas
      } else if (kind == kRepeatedNull) {
        text += std::to_string(count) + "*";
      } else {
        auto [written, stored] = value();
        if (kind == kRepeatedValue) text += std::to_string(count) + "*";
        text += written;
        for (int k = 0; k < count && filled + k < total; ++k)
          read.reals[filled + k] = std::bit_cast<uint32_t>(stored);
      }
      previous_null = kind == kNull;
      filled += count;
    }
    if (previous_null) text += ",";  // the comma that makes the last null
    text += kTail[pick(8)];
    if (!last || chance(50)) text += chance(30) ? "\r\n" : "\n";
    out.text += text;
    out.reads.push_back(std::move(read));
  }

  std::mt19937_64 random_;
};

void check_built_reads(const BuiltSource& built, Reals reals) {
  RecordSource source(memory_file(built.text), "test", true);
  FreeFormReader reader(source);
  int wrong = 0;
  for (size_t r = 0; r < built.reads.size(); ++r) {
    const BuiltRead& expected = built.reads[r];
    const size_t pairs = expected.reals.size() / 2;
    std::vector<float> act(pairs, std::bit_cast<float>(kRealBeforeBits));
    std::vector<float> sim(pairs, std::bit_cast<float>(kRealBeforeBits));
    int32_t junk = kIntegerBefore;
    reader.begin();
    int32_t status = reader.integer(junk);
    if (reals == Reals::kInPairs) {
      if (status == 0)
        status = reader.real_pairs(act.data(), sim.data(), static_cast<int32_t>(pairs));
    } else {
      for (size_t k = 0; k < pairs; ++k) {
        status = reader.real(act[k]);
        status = reader.real(sim[k]);
      }
    }
    int32_t ended = reader.end();
    bool same = status == 0 && ended == 0 && junk == expected.junk;
    for (size_t k = 0; k < pairs && same; ++k) {
      same = std::bit_cast<uint32_t>(act[k]) == expected.reals[2 * k] &&
             std::bit_cast<uint32_t>(sim[k]) == expected.reals[2 * k + 1];
    }
    if (!same && ++wrong <= 3) {
      std::string got = std::to_string(junk) + " :" + std::to_string(ended) + " |";
      std::string want = std::to_string(expected.junk) + " :0 |";
      for (size_t k = 0; k < pairs; ++k) {
        got += " " + show_real_target(act[k]) + " " + show_real_target(sim[k]);
        want += " " + show_real_target(std::bit_cast<float>(expected.reals[2 * k])) + " " +
                show_real_target(std::bit_cast<float>(expected.reals[2 * k + 1]));
      }
      ADD_FAILURE() << "read " << r + 1 << "\n got:  " << got << "\n want: " << want;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << built.reads.size() << " reads";
  reader.begin();
  int32_t junk = 0;
  EXPECT_EQ(reader.integer(junk), read_status::kEnd);
}

TEST(FreeFormReader, ReadsRandomSeriesRecords) {
  for (Reals reals : {Reals::kOneByOne, Reals::kInPairs}) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << (reals == Reals::kInPairs ? ", in pairs" : ""));
      SeriesBuilder builder(seed);
      check_built_reads(builder.build(2000, 40), reals);
      check_built_reads(builder.build(20, 400), reals);
    }
  }
}

// ---------------------------------------------------------------------------
// Long records and many records.

// One record of a series file: a leading integer, then 2n reals.
TEST(FreeFormReader, ReadsASeriesRecordOf801Values) {
  std::string record = "17";
  std::vector<float> expected;
  for (int k = 0; k < 800; ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%d.%03d", k, (k * 37) % 1000);
    record += (k % 2 == 0) ? "," : ", ";
    record += value;
    expected.push_back(std::strtof(value, nullptr));
  }
  std::string text = record + "\n" + record + "\r\n";
  RecordSource source(memory_file(text), "test", true);
  FreeFormReader reader(source);
  for (int pass = 0; pass < 2; ++pass) {
    reader.begin();
    int32_t junk = 0;
    ASSERT_EQ(reader.integer(junk), 0);
    EXPECT_EQ(junk, 17);
    for (int k = 0; k < 800; ++k) {
      float value = -1.0f;
      ASSERT_EQ(reader.real(value), 0) << k;
      ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected[k])) << k;
    }
    EXPECT_EQ(reader.end(), 0);
  }
  reader.begin();
  int32_t junk = 0;
  EXPECT_EQ(reader.integer(junk), read_status::kEnd);
}

// Records far longer than any buffer block, read whole by one read, and read
// one value at a time by reads that each consume the whole record.
TEST(FreeFormReader, ReadsVeryLongRecords) {
  const int count = 300000;
  std::string text;
  for (int k = 0; k < count; ++k) {
    text += std::to_string(k);
    text += (k % 5 == 0) ? " , " : (k % 5 == 1 ? "\t" : " ");
  }
  text += "\n";
  text += std::string(3 << 20, ' ') + "77\n";  // 3 MiB of blanks before one value
  text += std::string(1 << 20, 'x') + " 5\n";  // a 1 MiB word
  text += "8";
  for (int k = 0; k < 20000; ++k) text += " 9";
  text += "\n";
  RecordSource source(memory_file(text), "test", true);
  FreeFormReader reader(source);
  reader.begin();
  int wrong = 0;
  for (int k = 0; k < count; ++k) {
    int32_t value = -1;
    if (reader.integer(value) != 0 || value != k) ++wrong;
  }
  EXPECT_EQ(reader.end(), 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(all_reads(source, "i;i;i;i"), "77 :0; - :1; 8 :0; - :-1");
}

// Records longer than the source's window come in parts cut after a
// separator: values about every cut read as in one piece, quoted values go on
// through the cuts (a doubled delimiter split by one too), and a single value
// longer than a window fails.
TEST(FreeFormReader, ReadsRecordsLongerThanTheWindow) {
  std::string many;
  std::vector<int32_t> expected;
  for (int32_t k = 0; many.size() < 2 * kRecordWindow + 1000; ++k) {
    const int32_t value = static_cast<int32_t>(int64_t{k} * 7919 % 10000019);
    many += std::to_string(value);
    many += (k % 3 == 0) ? " , " : (k % 3 == 1 ? "," : "\t ");
    expected.push_back(value);
  }
  const std::string beyond(kRecordWindow + 10, 'x');
  std::string text = many + "\n";
  text += "'" + std::string(kRecordWindow - 2, 'q') + "''r' z\n";  // '' split by the cut
  text += "\"" + std::string(kRecordWindow, 'a') + " b\" 5\n";
  text += "1 " + beyond + " 2\n";
  text += "3 " + beyond + "\n";
  text += "4\n";
  RecordSource source(memory_file(text), "test", true);
  FreeFormReader reader(source);
  reader.begin();
  int wrong = 0;
  for (int32_t value : expected) {
    int32_t got = -1;
    if (reader.integer(got) != 0 || got != value) ++wrong;
  }
  EXPECT_EQ(reader.end(), 0);
  EXPECT_EQ(wrong, 0) << "of " << expected.size();
  EXPECT_EQ(all_reads(source, "cc;ci;ii;i;i;i"),
            "'q' 'z' :0; 'a' 5 :0; 1 - :" + std::to_string(read_status::kValueTooLong) +
                "; 3 :0; 4 :0; - :-1");
}

// Whatever the length of a record, the source's buffer stays within a
// window and a block: blanks before a value, and values after the last one
// a read needs, are read past without being kept.
TEST(FreeFormReader, BufferStaysBoundedOnHugeRecords) {
  constexpr size_t kHuge = size_t{64} << 20;
  constexpr size_t kBound = kRecordWindow + (size_t{1} << 20);
  std::string text = std::string(kHuge, ' ') + "7,8\n9";
  std::string values;
  while (values.size() < (1 << 20)) values += ",-1.5e3";
  while (text.size() < 2 * kHuge) text += values;
  text += "\n10,11\n";
  RecordSource source(memory_file(text), "test", true);
  EXPECT_EQ(all_reads(source, "i"), "7 :0");
  EXPECT_LE(source.buffer_capacity(), kBound);
  EXPECT_EQ(all_reads(source, "i;ii;i"), "9 :0; 10 11 :0; - :-1");
  EXPECT_LE(source.buffer_capacity(), kBound);
}

// Many short records: one per read, and one read that spans thousands of
// records with blank records between them.
TEST(FreeFormReader, ReadsManyRecords) {
  const int count = 200000;
  std::string text;
  for (int k = 0; k < count; ++k) text += std::to_string(k) + ((k % 2) ? "\r\n" : "\n");
  for (int k = 0; k < 5000; ++k) text += std::to_string(k) + (k % 3 == 0 ? ",\n\n  \n" : "\n");
  RecordSource source(memory_file(text), "test", true);
  FreeFormReader reader(source);
  int wrong = 0;
  for (int k = 0; k < count; ++k) {
    reader.begin();
    int32_t value = -1;
    if (reader.integer(value) != 0 || value != k) ++wrong;
    if (reader.end() != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  reader.begin();
  for (int k = 0; k < 5000; ++k) {
    float value = -1.0f;
    if (reader.real(value) != 0 || value != static_cast<float>(k)) ++wrong;
  }
  EXPECT_EQ(reader.end(), 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(all_reads(source, "r;i"), "- :-1; - :-1");
}

// The leading field of a series record in a run given options: an ISO
// stamp in each form, or an integer as ever; read from the source and from
// the line alone (the chunks' read), which must agree where the line alone
// can be read at all.
TEST(FreeFormReader, LeadingFieldsAreStampsOrIntegers) {
  struct Case {
    const char* line;
    const char* stamp;  // its text, "" for an integer; null: the read fails
    int32_t junk;       // the integer read (kIntegerBefore when none)
    float first_value;  // the first observed value
    bool whole;         // the line alone is read whole
  } cases[] = {
      {"2011-07-01,1.5,2.5", "2011-07-01", kIntegerBefore, 1.5f, true},
      {"2011-07-01T06:00,1.5,2.5", "2011-07-01T06:00", kIntegerBefore, 1.5f, true},
      {"2011-07-01T06:00:00 1.5 2.5", "2011-07-01T06:00:00", kIntegerBefore, 1.5f, true},
      {"2011-07-01 06:00:00,1.5,2.5", "2011-07-01 06:00:00", kIntegerBefore, 1.5f, true},
      {"2011-07-01 06:00 1.5 2.5", "2011-07-01 06:00", kIntegerBefore, 1.5f, true},
      {"2011-07-01\t06:00:00\t1.5\t2.5", "2011-07-01 06:00:00", kIntegerBefore, 1.5f, true},
      {"  2011-07-01 06:00:00 , 1.5,2.5", "2011-07-01 06:00:00", kIntegerBefore, 1.5f, true},
      {"\"2011-07-01 06:00:00\",1.5,2.5", "2011-07-01 06:00:00", kIntegerBefore, 1.5f, true},
      {"'2011-07-01',1.5,2.5", "2011-07-01", kIntegerBefore, 1.5f, true},
      // The form is read; whether it is a date is for the times.
      {"2011-13-45T25:61,1.5,2.5", "2011-13-45T25:61", kIntegerBefore, 1.5f, true},
      // A date and a value after a blank: the value is no time.
      {"2011-07-01 1.5 2.5", "2011-07-01", kIntegerBefore, 1.5f, true},
      {"2011070106,1.5,2.5", "", 2011070106, 1.5f, true},
      {",1.5,2.5", "", kIntegerBefore, 1.5f, false},
      // Not the form: refused as the integer it is not.
      {"2011-7-1,1.5,2.5", nullptr, kIntegerBefore, 0.0f, false},
      {"2011-07-01Z,1.5,2.5", nullptr, kIntegerBefore, 0.0f, false},
      {"2011-07-01T06,1.5,2.5", nullptr, kIntegerBefore, 0.0f, false},
      {"\"2011-07-01 \",1.5,2.5", nullptr, kIntegerBefore, 0.0f, false},
      {"2011-07-01 06:00:00x,1.5,2.5", nullptr, kIntegerBefore, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RecordSource source(memory_file(std::string(c.line) + "\n"), "test", true);
    FreeFormReader reader(source);
    int32_t junk = kIntegerBefore;
    int64_t stamp = -1;
    float act = 0.0f, sim = 0.0f;
    reader.begin();
    if (reader.leading_field(junk, &stamp) == 0) reader.real_pairs(&act, &sim, 1);
    const int32_t status = reader.end();
    EXPECT_EQ(status == 0, c.stamp != nullptr) << status;
    if (c.stamp == nullptr) continue;
    EXPECT_EQ(stamp == 0 ? std::string() : stamp_text(stamp), c.stamp);
    EXPECT_EQ(junk, c.junk);
    EXPECT_EQ(act, c.first_value);
    EXPECT_EQ(sim, 2.5f);

    PaddedCopy line;
    ASSERT_TRUE(line.assign(c.line));
    int32_t alone_junk = kIntegerBefore;
    int64_t alone_stamp = -1;
    float alone_act = 0.0f, alone_sim = 0.0f;
    FreeFormReader alone(source);
    const bool whole =
        alone.read_whole_record(line.record(), alone_junk, &alone_act, &alone_sim, 1, &alone_stamp);
    EXPECT_EQ(whole, c.whole);
    if (whole) {
      EXPECT_EQ(alone_stamp, stamp);
      EXPECT_EQ(alone_junk, junk);
      EXPECT_EQ(alone_act, act);
    }
  }
  // Without a stamp target the leading field is the integer it always was.
  EXPECT_EQ(read_text("2011-07-01,1.5,2.5\n", "irr"), "- - - :1");
}

// A line end that straddles the boundaries a reader may read in (powers of
// two), with the CR on one side and the LF on the other, a CR alone at those
// boundaries, and a last record without a line end there.
TEST(FreeFormReader, LineEndsAcrossBlockBoundaries) {
  for (size_t boundary : {size_t{1} << 12, size_t{1} << 16, size_t{1} << 17, size_t{1} << 18,
                          size_t{1} << 19, size_t{1} << 20}) {
    for (int shift = -3; shift <= 2; ++shift) {
      SCOPED_TRACE(testing::Message() << "boundary " << boundary << " shift " << shift);
      size_t cr_at = boundary + shift;
      std::string text(cr_at - 2, ' ');
      text += "12\r\n34\r\n";
      EXPECT_EQ(read_text(text, "i;i;i"), "12 :0; 34 :0; - :-1");
      std::string last(cr_at - 1, ' ');
      last += "5";  // ends exactly at the boundary, no line end
      EXPECT_EQ(read_text(last, "i;i"), "5 :0; - :-1");
      std::string comma(cr_at - 2, ' ');
      comma += "1,\r\n,2\r\n";
      EXPECT_EQ(read_text(comma, "iii"), "1 - 2 :0");
      std::string lone(cr_at - 2, ' ');
      lone += "12\r34\r56";  // CRs alone, the first at the boundary
      EXPECT_EQ(read_text(lone, "i;i;i;i"), "12 :0; 34 :0; 56 :0; - :-1");
    }
  }
}

}  // namespace
}  // namespace vetra
