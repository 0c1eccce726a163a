#include "console/code_page.h"

#include <iconv.h>

#include <stdexcept>

namespace rimo {
namespace {

// One conversion from UTF-8 to code page 437. Opened per call: a descriptor
// keeps state and must not be shared between threads.
class Utf8ToCp437 {
 public:
  Utf8ToCp437() : descriptor_(iconv_open("CP437", "UTF-8")) {
    if (descriptor_ == kInvalid) throw std::runtime_error("iconv has no CP437 conversion");
  }
  ~Utf8ToCp437() { iconv_close(descriptor_); }
  Utf8ToCp437(const Utf8ToCp437&) = delete;
  Utf8ToCp437& operator=(const Utf8ToCp437&) = delete;

  // False when the text is not UTF-8 or a character has no code page 437 byte.
  bool convert(std::string_view utf8, std::string& out) {
    // Every character takes at least one byte in UTF-8 and exactly one here.
    out.assign(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outNext = out.data();
    std::size_t outLeft = out.size();
    if (iconv(descriptor_, &in, &inLeft, &outNext, &outLeft) == static_cast<std::size_t>(-1)) {
      return false;
    }
    out.resize(out.size() - outLeft);
    return inLeft == 0;
  }

 private:
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t descriptor_;
};

}  // namespace

std::string cp437(std::string_view utf8) {
  std::string bytes;
  if (!Utf8ToCp437().convert(utf8, bytes)) {
    throw std::invalid_argument("text has no code page 437 form: " + std::string(utf8));
  }
  return bytes;
}

std::optional<unsigned char> cp437Byte(std::string_view utf8Character) {
  std::string bytes;
  if (!Utf8ToCp437().convert(utf8Character, bytes) || bytes.size() != 1) return std::nullopt;
  return static_cast<unsigned char>(bytes[0]);
}

}  // namespace rimo
