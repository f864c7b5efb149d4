#pragma once
// Whether a text is a well-formed XML document, as the HTML report must be:
// a small checker for the fuzz targets (no outside program in their loop)
// and the tests. It holds a document to the rules of XML 1.0 that a report
// can break: UTF-8 throughout, characters XML allows, one root element,
// elements that nest and close by name, attributes quoted, once each and
// without '<', '&' only in the predefined or numeric references of allowed
// characters, comments without "--", no "]]>" in text, and a document type
// declaration (without an internal subset) only before the root. Names are
// held to ASCII letters, digits and "_:.-", stricter than XML but all that
// the tool writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vetra::fuzz {
namespace xml_detail {

// The code point of the UTF-8 sequence at text[at], and its length; length
// 0 for bytes that are no UTF-8 (an overlong form, a surrogate, beyond
// U+10FFFF, a sequence cut short).
inline size_t utf8_at(std::string_view text, size_t at, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, code = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(at + k) & 0x3f);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// The Char production of XML 1.0.
inline bool xml_char(uint32_t code) {
  return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
         (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline bool name_char(char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Checker {
 public:
  explicit Checker(std::string_view text) : text_(text) {}

  std::string problem() {
    for (size_t at = 0; at < text_.size();) {
      uint32_t code = 0;
      const size_t length = utf8_at(text_, at, code);
      if (length == 0) return at_offset(at, "bytes that are not UTF-8");
      if (!xml_char(code)) return at_offset(at, "a character XML does not allow");
      at += length;
    }
    if (!misc(true)) return problem_;
    if (p_ >= text_.size() || text_[p_] != '<') return at_offset(p_, "no root element");
    if (!element()) return problem_;
    if (!misc(false)) return problem_;
    if (p_ != text_.size()) return at_offset(p_, "text after the root element");
    return {};
  }

 private:
  std::string at_offset(size_t at, const std::string& what) {
    problem_ = what + " at byte " + std::to_string(at);
    return problem_;
  }
  bool fail(const std::string& what) {
    at_offset(p_, what);
    return false;
  }
  bool looking_at(std::string_view s) const { return text_.substr(p_).starts_with(s); }
  void skip_blanks() {
    while (p_ < text_.size() && blank(text_[p_])) ++p_;
  }

  bool name(std::string_view& out) {
    const size_t start = p_;
    if (p_ >= text_.size() || !name_start(text_[p_])) return fail("a name expected");
    while (p_ < text_.size() && name_char(text_[p_])) ++p_;
    out = text_.substr(start, p_ - start);
    return true;
  }

  // Comments, processing instructions and blanks about the root; before it
  // (`prolog`), one document type declaration too.
  bool misc(bool prolog) {
    bool doctype_seen = false;
    for (;;) {
      skip_blanks();
      if (looking_at("<!--")) {
        if (!comment()) return false;
      } else if (looking_at("<?")) {
        if (!instruction()) return false;
      } else if (prolog && looking_at("<!DOCTYPE")) {
        if (doctype_seen) return fail("a second document type declaration");
        doctype_seen = true;
        if (!doctype()) return false;
      } else {
        return true;
      }
    }
  }

  bool comment() {
    const size_t end = text_.find("--", p_ + 4);
    if (end == std::string_view::npos) return fail("a comment that does not end");
    if (end + 2 >= text_.size() || text_[end + 2] != '>') return fail("\"--\" inside a comment");
    p_ = end + 3;
    return true;
  }

  // A processing instruction; the XML declaration, which is one in form,
  // only at the very start.
  bool instruction() {
    const size_t start = p_;
    p_ += 2;
    std::string_view target;
    if (!name(target)) return false;
    const bool xml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                     (target[2] | 0x20) == 'l';
    if (xml && !(start == 0 && target == "xml")) return fail("a processing instruction named xml");
    const size_t end = text_.find("?>", p_);
    if (end == std::string_view::npos) return fail("a processing instruction that does not end");
    if (end != p_ && !blank(text_[p_])) return fail("a processing instruction without a blank");
    p_ = end + 2;
    return true;
  }

  bool doctype() {
    p_ += 9;
    if (p_ >= text_.size() || !blank(text_[p_])) return fail("no blank after <!DOCTYPE");
    skip_blanks();
    std::string_view root;
    if (!name(root)) return false;
    char quote = 0;
    for (; p_ < text_.size(); ++p_) {
      const char c = text_[p_];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        return fail("an internal subset, which this check does not read");
      } else if (c == '>') {
        ++p_;
        return true;
      } else if (c == '<') {
        return fail("'<' in the document type declaration");
      }
    }
    return fail("a document type declaration that does not end");
  }

  // &lt; &gt; &amp; &quot; &apos; or a numeric reference of a character.
  bool reference() {
    const size_t end = text_.find(';', p_);
    if (end == std::string_view::npos || end - p_ > 12) return fail("'&' that starts no reference");
    const std::string_view body = text_.substr(p_ + 1, end - p_ - 1);
    if (body == "lt" || body == "gt" || body == "amp" || body == "quot" || body == "apos") {
      p_ = end + 1;
      return true;
    }
    if (body.size() < 2 || body[0] != '#') return fail("a reference to an undeclared entity");
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return fail("a character reference without digits");
    uint64_t code = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return fail("a character reference with a bad digit");
      code = code * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      if (code > 0x10ffff) return fail("a character reference beyond U+10FFFF");
    }
    if (!xml_char(static_cast<uint32_t>(code)))
      return fail("a character reference to a character XML does not allow");
    p_ = end + 1;
    return true;
  }

  // Text up to the next '<', its references checked.
  bool char_data() {
    while (p_ < text_.size() && text_[p_] != '<') {
      if (text_[p_] == '&') {
        if (!reference()) return false;
      } else {
        if (text_[p_] == ']' && looking_at("]]>")) return fail("\"]]>\" in text");
        ++p_;
      }
    }
    return true;
  }

  bool attribute_value() {
    if (p_ >= text_.size() || (text_[p_] != '"' && text_[p_] != '\''))
      return fail("an attribute value not in quotes");
    const char quote = text_[p_++];
    while (p_ < text_.size() && text_[p_] != quote) {
      if (text_[p_] == '<') return fail("'<' in an attribute value");
      if (text_[p_] == '&') {
        if (!reference()) return false;
      } else {
        ++p_;
      }
    }
    if (p_ >= text_.size()) return fail("an attribute value that does not end");
    ++p_;
    return true;
  }

  // A start tag: its name into `tag`; `empty` for one that closes itself.
  bool start_tag(std::string_view& tag, bool& empty) {
    ++p_;
    if (!name(tag)) return false;
    std::vector<std::string_view> attributes;
    for (;;) {
      const size_t before = p_;
      skip_blanks();
      if (looking_at("/>")) {
        p_ += 2;
        empty = true;
        return true;
      }
      if (looking_at(">")) {
        ++p_;
        empty = false;
        return true;
      }
      if (p_ == before) return fail("no blank before an attribute");
      std::string_view attribute;
      if (!name(attribute)) return false;
      for (std::string_view seen : attributes)
        if (seen == attribute) return fail("an attribute given twice: " + std::string(attribute));
      attributes.push_back(attribute);
      skip_blanks();
      if (p_ >= text_.size() || text_[p_] != '=') return fail("an attribute without '='");
      ++p_;
      skip_blanks();
      if (!attribute_value()) return false;
    }
  }

  bool element() {
    std::vector<std::string_view> open;
    std::string_view tag;
    bool empty = false;
    if (!start_tag(tag, empty)) return false;
    if (empty) return true;
    open.push_back(tag);
    while (!open.empty()) {
      if (!char_data()) return false;
      if (p_ >= text_.size()) return fail("element <" + std::string(open.back()) + "> not closed");
      if (looking_at("</")) {
        p_ += 2;
        std::string_view closing;
        if (!name(closing)) return false;
        if (closing != open.back())
          return fail("</" + std::string(closing) + "> closes <" + std::string(open.back()) + ">");
        skip_blanks();
        if (p_ >= text_.size() || text_[p_] != '>') return fail("an end tag without '>'");
        ++p_;
        open.pop_back();
      } else if (looking_at("<!--")) {
        if (!comment()) return false;
      } else if (looking_at("<![CDATA[")) {
        const size_t end = text_.find("]]>", p_);
        if (end == std::string_view::npos) return fail("a CDATA section that does not end");
        p_ = end + 3;
      } else if (looking_at("<?")) {
        if (!instruction()) return false;
      } else if (looking_at("<!")) {
        return fail("a declaration inside an element");
      } else {
        if (!start_tag(tag, empty)) return false;
        if (!empty) open.push_back(tag);
      }
    }
    return true;
  }

  std::string_view text_;
  size_t p_ = 0;
  std::string problem_;
};

}  // namespace xml_detail

// What makes `text` no well-formed XML document, or nothing.
inline std::string xml_problem(std::string_view text) {
  return xml_detail::Checker(text).problem();
}

}  // namespace vetra::fuzz
