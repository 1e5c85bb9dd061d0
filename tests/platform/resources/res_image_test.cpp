// The .res image format: entries with ordinal and string names, lookup as FindResourceW
// does it, string blocks, and images refused whole when any entry is malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resources/res_image.h"
#include "util/utf.h"

namespace {

using sim::ResName;

// Builds .res images entry by entry, DWORD-aligned in memory as a module keeps them.
class ImageBuilder {
 public:
  ImageBuilder() { Add(ResName::Ordinal(0), ResName::Ordinal(0), {}); }  // the leading empty entry

  ImageBuilder& Add(const ResName& type, const ResName& name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> header;
    Dword(&header, static_cast<DWORD>(data.size()));
    Dword(&header, 0);  // header size, patched below
    Name(&header, type);
    Name(&header, name);
    while (header.size() % 4) header.push_back(0);
    Dword(&header, 0);       // data version
    Word(&header, 0x1030);   // memory flags
    Word(&header, 0x0409);   // language
    Dword(&header, 0);       // version
    Dword(&header, 0);       // characteristics
    DWORD size = static_cast<DWORD>(header.size());
    std::memcpy(&header[4], &size, 4);
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

  // Parses a copy of the bytes held aligned; the copy lives as long as the builder.
  bool Parse(sim::ResourceImage* image, std::string* why) {
    aligned_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(aligned_.data(), bytes_.data(), bytes_.size());
    return sim::ResourceImage::Parse(reinterpret_cast<const uint8_t*>(aligned_.data()), bytes_.size(), image, why);
  }

  static void Word(std::vector<uint8_t>* out, WORD w) {
    out->push_back(static_cast<uint8_t>(w));
    out->push_back(static_cast<uint8_t>(w >> 8));
  }
  static void Dword(std::vector<uint8_t>* out, DWORD d) {
    Word(out, static_cast<WORD>(d));
    Word(out, static_cast<WORD>(d >> 16));
  }
  static void Name(std::vector<uint8_t>* out, const ResName& name) {
    if (name.is_ordinal) {
      Word(out, 0xFFFF);
      Word(out, name.ordinal);
      return;
    }
    for (char16_t c : name.text) Word(out, c);
    Word(out, 0);
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> aligned_;
};

// A string block: the 16 slots of ids (block - 1) * 16 onwards.
std::vector<uint8_t> Block(const std::vector<std::u16string>& slots) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 16; ++i) {
    std::u16string s = i < slots.size() ? slots[i] : u"";
    ImageBuilder::Word(&out, static_cast<WORD>(s.size()));
    for (char16_t c : s) ImageBuilder::Word(&out, c);
  }
  return out;
}

const ResName kString = ResName::Ordinal(6);
const ResName kRcData = ResName::Ordinal(10);

TEST(ResImage, FindsByOrdinalByNameWithoutCaseAndByHashNumber) {
  ImageBuilder b;
  b.Add(kRcData, ResName::Text(u"GREETING"), {'h', 'i'});
  b.Add(ResName::Text(u"SETTINGS"), ResName::Ordinal(7), {1, 2, 3});
  b.Add(kRcData, ResName::Ordinal(7), {9});
  sim::ResourceImage image;
  std::string why;
  ASSERT_TRUE(b.Parse(&image, &why)) << why;
  ASSERT_EQ(image.entries().size(), 3u);  // the leading empty entry is no resource

  struct Case {
    const char16_t* type;  // null: RT_RCDATA
    const char16_t* name;  // null: ordinal 7
    size_t size;
  } cases[] = {
      {nullptr, u"Greeting", 2}, {nullptr, u"greeting", 2}, {u"settings", u"#7", 3},
      {u"Settings", nullptr, 3}, {nullptr, u"#7", 1},      {u"#10", u"GREETING", 2},
  };
  for (const auto& c : cases) {
    ResName type = kRcData, name = ResName::Ordinal(7);
    if (c.type) {
      ASSERT_TRUE(ResName::FromApi(c.type, &type));
    }
    if (c.name) {
      ASSERT_TRUE(ResName::FromApi(c.name, &name));
    }
    DWORD error = 0;
    const sim::ResEntry* e = image.Find(type, name, &error);
    ASSERT_NE(e, nullptr) << type.Describe() << " " << name.Describe() << " error " << error;
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(image.ByHeader(e->header), e);
  }
}

TEST(ResImage, MissingTypeAndMissingNameAreTwoErrors) {
  ImageBuilder b;
  b.Add(kRcData, ResName::Ordinal(1), {0});
  sim::ResourceImage image;
  std::string why;
  ASSERT_TRUE(b.Parse(&image, &why)) << why;
  DWORD error = 0;
  EXPECT_EQ(image.Find(ResName::Ordinal(5), ResName::Ordinal(1), &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(image.Find(kRcData, ResName::Ordinal(2), &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // A name spelled as a string never matches an ordinal: "ONE" is not #1.
  EXPECT_EQ(image.Find(kRcData, ResName::Text(u"1"), &error), nullptr);
  EXPECT_EQ(image.ByHeader(b.bytes().data()), nullptr);  // not inside this image
}

TEST(ResImage, StringsSitInBlocksOfSixteen) {
  ImageBuilder b;
  b.Add(kString, ResName::Ordinal(1), Block({u"", u"one", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"fifteen"}));
  b.Add(kString, ResName::Ordinal(2), Block({u"sixteen"}));
  b.Add(kString, ResName::Ordinal(4096), Block({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"last"}));
  b.Add(kString, ResName::Ordinal(3), {0x05, 0x00, 'a', 0});  // cut short: claims 5, holds 1
  sim::ResourceImage image;
  std::string why;
  ASSERT_TRUE(b.Parse(&image, &why)) << why;
  struct Case {
    UINT id;
    bool found;  // its block is there
    const char* text;
  } cases[] = {
      {1, true, "one"}, {15, true, "fifteen"}, {16, true, "sixteen"}, {65535, true, "last"},
      {0, true, ""},    {17, true, ""},        {32, true, ""},        {48, false, ""},
      {65536, false, ""},
  };
  for (const auto& c : cases) {
    std::u16string_view text = u"untouched";
    DWORD error = 0;
    EXPECT_EQ(image.String(c.id, &text, &error), c.found) << c.id;
    if (c.found) {
      EXPECT_EQ(sim::ToUtf8(text), c.text) << c.id;
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.id;
    }
  }
  ImageBuilder none;
  ASSERT_TRUE(none.Parse(&image, &why)) << why;
  std::u16string_view text;
  DWORD error = 0;
  EXPECT_FALSE(image.String(1, &text, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(ResImage, MalformedImagesAreRefusedWhole) {
  auto valid = [] {
    ImageBuilder b;
    b.Add(kRcData, ResName::Text(u"NAME"), {1, 2, 3, 4});
    return b;
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* why;
  } cases[] = {
      {"a stray tail", [](auto& v) { v.insert(v.end(), {0, 0, 0, 0}); }, "truncated entry"},
      {"a header shorter than its fields", [](auto& v) { v[36] = 16; }, "bad header size"},
      {"a header size not a multiple of four", [](auto& v) { v[36] = 46; }, "bad header size"},
      {"a header past the end", [](auto& v) { v[36] = 0xF0; }, "bad header size"},
      {"data past the end", [](auto& v) { v[32] = 0x40; }, "runs past the image"},
      {"a name with no terminator", [](auto& v) {
         for (size_t i = 44; i < 104; ++i) v[i] = 'A';  // over the terminator, to the header's end
       }, "unterminated name"},
  };
  for (const auto& c : cases) {
    ImageBuilder b = valid();
    c.spoil(b.bytes());
    sim::ResourceImage image;
    std::string why;
    EXPECT_FALSE(b.Parse(&image, &why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
  // In place only: an image off its DWORD alignment is refused, not read askew.
  ImageBuilder b = valid();
  std::vector<uint32_t> storage(b.bytes().size() / 4 + 1);
  auto* odd = reinterpret_cast<uint8_t*>(storage.data()) + 2;
  std::memcpy(odd, b.bytes().data(), b.bytes().size());
  sim::ResourceImage image;
  std::string why;
  EXPECT_FALSE(sim::ResourceImage::Parse(odd, b.bytes().size(), &image, &why));
}

TEST(ResImage, NamesSpelledInACall) {
  ResName n;
  ASSERT_TRUE(ResName::FromApi(MAKEINTRESOURCEW(102), &n));
  EXPECT_TRUE(n.is_ordinal && n.ordinal == 102);
  ASSERT_TRUE(ResName::FromApi(u"#65535", &n));
  EXPECT_TRUE(n.is_ordinal && n.ordinal == 65535);
  ASSERT_TRUE(ResName::FromApi(u"#65536", &n));  // too big for an ordinal: a name
  EXPECT_FALSE(n.is_ordinal);
  ASSERT_TRUE(ResName::FromApi(u"#1x", &n));
  EXPECT_FALSE(n.is_ordinal);
  std::u16string overlong(sim::ResourceImage::kMaxNameChars + 1, u'A');
  EXPECT_FALSE(ResName::FromApi(overlong.c_str(), &n));
}

}  // namespace
