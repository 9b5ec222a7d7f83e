#include "garmin/info_xml_writer.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velkin {
namespace {

// A stretch of the file.
struct Span {
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct ProductLayout {
  Span id;
  std::uint16_t id_value = 0;
  int ids = 0;
  std::optional<Span> directory;
  int directories = 0;
};

// Where the numbers and names are, for the edits.
struct Layout {
  Span family;
  std::uint16_t family_value = 0;
  int families = 0;
  std::vector<ProductLayout> products;
};

constexpr std::string_view kSpace = " \t\r\n";
constexpr std::string_view kRoot = "MapProduct";
constexpr std::string_view kProduct = "SubProduct";

constexpr std::string_view kNameEnds = " \t\r\n/>";

// A byte of an element's name: ASCII letters, digits and ".-_:", and any
// byte of a UTF-8 sequence.
bool IsNameByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-' ||
         b == '_' || b == ':' || b >= 0x80;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// `span` without the XML whitespace around it.
Span Trim(std::string_view xml, Span span) {
  const std::string_view text = xml.substr(span.offset, span.length);
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {span.offset, 0};
  const std::size_t last = text.find_last_not_of(kSpace);
  return {span.offset + first, last + 1 - first};
}

// Text for a reason: at most 32 bytes of it.
std::string Shown(std::string_view text) {
  return "\"" + std::string(text.substr(0, 32)) + (text.size() > 32 ? "...\"" : "\"");
}

// A decimal number from 0 to 65535, and where its digits are.
std::optional<std::string> Number(std::string_view xml, Span content, const char* what, Span& digits,
                                  std::uint16_t& value) {
  digits = Trim(xml, content);
  const std::string_view text = xml.substr(digits.offset, digits.length);
  std::uint32_t n = 0;
  bool ok = !text.empty() && text.size() <= 5;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    ok = text[i] >= '0' && text[i] <= '9';
    n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (!ok || n > 0xFFFF) {
    return std::string("its ") + what +
           " <ID> is not a number from 0 to 65535: " + Shown(xml.substr(content.offset, content.length));
  }
  value = static_cast<std::uint16_t>(n);
  return std::nullopt;
}

struct Open {
  std::string_view name;
  std::size_t content = 0;  // where its content starts
};

// An element of `open` (its last) ends; its content is [content, end).
std::optional<std::string> Close(std::string_view xml, const std::vector<Open>& open, std::size_t end, Layout& layout) {
  const Open& element = open.back();
  const Span content{element.content, end - element.content};
  if (open.size() == 2 && element.name == "ID") {
    ++layout.families;
    return Number(xml, content, "family", layout.family, layout.family_value);
  }
  if (open.size() == 3 && open[1].name == kProduct && !layout.products.empty()) {
    ProductLayout& product = layout.products.back();
    if (element.name == "ID") {
      ++product.ids;
      return Number(xml, content, "<SubProduct>'s", product.id, product.id_value);
    }
    if (element.name == "Directory") {
      ++product.directories;
      product.directory = Trim(xml, content);
    }
  }
  return std::nullopt;
}

std::string NotWellFormed(const std::string& what, std::size_t at) {
  return "not well-formed XML: " + what + " at byte " + std::to_string(at);
}

// Follows the elements of `xml` far enough to find the IDs; refuses what
// it cannot follow.
std::optional<std::string> Parse(std::string_view xml, Layout& layout) {
  std::vector<Open> open;
  bool root_seen = false;
  std::size_t at = StartsWith(xml, "\xEF\xBB\xBF") ? 3 : 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(at);
    // Declarations, comments and character data: skipped whole.
    const struct { std::string_view start, end; } skipped[] = {{"<?", "?>"}, {"<!--", "-->"}, {"<![CDATA[", "]]>"}};
    bool skip = false;
    for (const auto& s : skipped) {
      if (!StartsWith(rest, s.start)) continue;
      const std::size_t end = xml.find(s.end, at + s.start.size());
      if (end == std::string_view::npos) return NotWellFormed("a \"" + std::string(s.start) + "\" that never ends", at);
      at = end + s.end.size();
      skip = true;
      break;
    }
    if (skip) continue;
    if (StartsWith(rest, "<!")) {
      const std::size_t end = xml.find('>', at);
      if (end == std::string_view::npos) return NotWellFormed("a \"<!\" that never ends", at);
      // Entities of its own could stand for anything, an ID among them.
      if (xml.substr(at, end - at).find('[') != std::string_view::npos) {
        return std::string("it declares entities of its own (a DOCTYPE with [...])");
      }
      at = end + 1;
      continue;
    }
    if (StartsWith(rest, "</")) {
      const std::size_t end = xml.find('>', at);
      if (end == std::string_view::npos) return NotWellFormed("an end tag that never ends", at);
      const Span name = Trim(xml, {at + 2, end - at - 2});
      const std::string_view closed = xml.substr(name.offset, name.length);
      if (open.empty() || open.back().name != closed) {
        return NotWellFormed("</" + std::string(closed.substr(0, 32)) + "> closes no element", at);
      }
      if (auto why = Close(xml, open, at, layout)) return why;
      open.pop_back();
      at = end + 1;
      continue;
    }
    // A start tag: its name, then attributes to the '>', whose quoted
    // values may hold a '>'.
    std::size_t name_end = at + 1;
    while (name_end < xml.size() && IsNameByte(xml[name_end])) ++name_end;
    if (name_end == at + 1 || (name_end < xml.size() && kNameEnds.find(xml[name_end]) == std::string_view::npos)) {
      return NotWellFormed("a \"<\" that starts no tag", at);
    }
    const std::string_view name = xml.substr(at + 1, name_end - at - 1);
    std::size_t end = name_end;
    char quote = 0;
    for (; end < xml.size(); ++end) {
      const char c = xml[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>' || c == '<') {
        break;
      }
    }
    if (end == xml.size() || xml[end] != '>') {
      return NotWellFormed("<" + std::string(name.substr(0, 32)) + " never ends", at);
    }
    if (open.empty()) {
      if (root_seen) return NotWellFormed("a second root element", at);
      root_seen = true;
      if (name != kRoot) {
        return "not the Info.xml of a map set: its root is <" + std::string(name.substr(0, 32)) + ">, not <MapProduct>";
      }
    }
    open.push_back({name, end + 1});
    if (open.size() == 2 && name == kProduct) layout.products.emplace_back();
    if (xml[end - 1] == '/') {  // <name/>: closed at once, with no content
      if (auto why = Close(xml, open, end + 1, layout)) return why;
      open.pop_back();
    }
    at = end + 1;
  }
  if (!open.empty()) {
    return NotWellFormed("<" + std::string(open.back().name.substr(0, 32)) + "> never closes", xml.size());
  }
  if (!root_seen) return std::string("not the Info.xml of a map set: it holds no <MapProduct>");
  if (layout.families != 1) {
    return layout.families == 0 ? std::string("its <MapProduct> holds no family <ID>")
                                : "its <MapProduct> holds " + std::to_string(layout.families) + " family <ID>s";
  }
  for (const ProductLayout& product : layout.products) {
    if (product.ids != 1) return "a <SubProduct> holds " + std::to_string(product.ids) + " <ID>s, not one";
    if (product.directories > 1) {
      return "a <SubProduct> holds " + std::to_string(product.directories) + " <Directory>s";
    }
  }
  return std::nullopt;
}

InfoXmlFacts FactsOf(std::string_view xml, const Layout& layout) {
  InfoXmlFacts facts;
  facts.family = layout.family_value;
  for (const ProductLayout& p : layout.products) {
    std::string directory;
    if (p.directory) directory = std::string(xml.substr(p.directory->offset, p.directory->length));
    facts.products.push_back({p.id_value, directory});
  }
  return facts;
}

// The whole file as text, when held.
std::optional<std::string> Whole(Source& source, std::string& why) {
  const std::uint64_t size = source.size();
  if (size == 0) {
    why = "the file is empty";
    return std::nullopt;
  }
  if (size > kMaxInfoXmlBytes) {
    why = "too large for the Info.xml of a map set (" + std::to_string(size) + " bytes)";
    return std::nullopt;
  }
  const auto bytes = source.At(0, size);
  if (!bytes) return std::nullopt;
  return bytes->Text(0, size);
}

}  // namespace

Reading<InfoXmlFacts> ReadInfoXml(Source& source) {
  std::string why;
  const auto xml = Whole(source, why);
  if (!xml) return why.empty() ? Reading<InfoXmlFacts>::Needs(source) : Reading<InfoXmlFacts>::Damaged(why);
  Layout layout;
  if (auto refused = Parse(*xml, layout)) return Reading<InfoXmlFacts>::Damaged(*refused);
  return {Status::kFacts, FactsOf(*xml, layout), {}, {}};
}

Reading<TextEdits> InfoXmlEdits(Source& source, const FamilyChange& change) {
  std::string why;
  const auto xml = Whole(source, why);
  if (!xml) return why.empty() ? Reading<TextEdits>::Needs(source) : Reading<TextEdits>::Damaged(why);
  Layout layout;
  if (auto refused = Parse(*xml, layout)) return Reading<TextEdits>::Damaged(*refused);
  if (layout.family_value != change.family) {
    return Reading<TextEdits>::Damaged("its family <ID> is " + std::to_string(layout.family_value) + ", not " +
                                       std::to_string(change.family));
  }
  const auto of = [&](std::uint16_t id) {
    return std::count_if(layout.products.begin(), layout.products.end(),
                         [id](const ProductLayout& p) { return p.id_value == id; });
  };
  if (of(change.product) == 0) {
    return Reading<TextEdits>::Damaged("none of its <SubProduct>s has the <ID> " + std::to_string(change.product));
  }
  if (change.new_product && *change.new_product != change.product && of(*change.new_product) != 0) {
    return Reading<TextEdits>::Damaged("another of its <SubProduct>s has the <ID> " +
                                       std::to_string(*change.new_product) + " already");
  }

  // What the copy must read as: the original with the new IDs.
  InfoXmlFacts expected = FactsOf(*xml, layout);
  expected.family = change.new_family;
  TextEdits edits{{layout.family.offset, layout.family.length, std::to_string(change.new_family)}};
  if (change.new_product) {
    const std::string old_directory = "Product" + std::to_string(change.product);
    const std::string new_product = std::to_string(*change.new_product);
    for (std::size_t i = 0; i < layout.products.size(); ++i) {
      const ProductLayout& p = layout.products[i];
      if (p.id_value != change.product) continue;
      edits.push_back({p.id.offset, p.id.length, new_product});
      expected.products[i].id = *change.new_product;
      if (expected.products[i].directory == old_directory) {
        // The digits alone, after "Product".
        edits.push_back({p.directory->offset + 7, p.directory->length - 7, new_product});
        expected.products[i].directory = "Product" + new_product;
      }
    }
  }
  std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });

  const auto copy = ApplyTextEdits(edits, *xml);
  Layout after;
  if (!copy || Parse(*copy, after).has_value() || FactsOf(*copy, after).family != expected.family ||
      FactsOf(*copy, after).products != expected.products) {
    return Reading<TextEdits>::Damaged("its changed copy does not read back as FID " +
                                       std::to_string(change.new_family) + ", PID " +
                                       std::to_string(change.NewProduct()));
  }
  return {Status::kFacts, edits, {}, {}};
}

}  // namespace velkin
