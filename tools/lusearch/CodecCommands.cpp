// lusearch hex and lusearch url encode|decode: the text codecs on standard input.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "LUIndexing.h"

namespace {

// The codecs write data on standard output: the library's lines go to standard error while they
// run, and the data is written only once the library call succeeded.
bool ReadInput(std::string& data) {
  lusearch::DivertLibraryOutput();
  if (lusearch::ReadStandardInput(data)) return true;
  const int cause = errno;
  lusearch::Fail(std::string("cannot read standard input: ") + std::strerror(cause));
  return false;
}

int HexEncode() {
  std::string bytes;
  if (!ReadInput(bytes)) return lusearch::kFailure;
  if (bytes.empty()) return lusearch::kSuccess;
  std::string text(bytes.size() * 2 + 1, '\0');
  LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned int>(bytes.size()), &text[0]);
  lusearch::WriteData(text.data(), bytes.size() * 2);
  return lusearch::kSuccess;
}

int HexDecode() {
  std::string text;
  if (!ReadInput(text)) return lusearch::kFailure;
  // A trailing line end (as echo writes) is no part of the hexadecimal text.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return lusearch::kSuccess;
  if (text.size() > 0x7FFFFFFE) return lusearch::Fail("standard input is too large to decode");
  unsigned char* bytes = LUIndexing::convertHexaToChar2(text.data(), static_cast<int>(text.size()));
  if (!bytes) return lusearch::Fail("standard input is not hexadecimal text of even length");
  lusearch::WriteData(reinterpret_cast<const char*>(bytes), text.size() / 2);
  delete[] bytes;
  return lusearch::kSuccess;
}

int UrlCode(bool encode) {
  std::string text;
  if (!ReadInput(text)) return lusearch::kFailure;
  VOKUnicodeString input;
  input.BuildFromUTF8(text.data(), text.size());
  VOKUnicodeString output = encode ? LUIndexing::encodeURL(input) : LUIndexing::decodeURL(input);
  lusearch::WriteData(output.ConvertToChar(), output.GetLengthInByte());
  return lusearch::kSuccess;
}

lusearch::CommandRegistration s_hex(20, [](lusearch::CommandContext& context) {
  CLI::App* hex = context.app.add_subcommand("hex", "Hexadecimal text codec: standard input to standard output");
  hex->require_subcommand(1);
  hex->add_subcommand("encode", "Bytes to upper-case hexadecimal text")->callback([&context] {
    context.exitStatus = HexEncode();
  });
  hex->add_subcommand("decode", "Hexadecimal text (either case) to bytes")->callback([&context] {
    context.exitStatus = HexDecode();
  });
});

}  // namespace

namespace lusearch {
// `lusearch url` also resolves page addresses; its encode and decode words are added here.
void AddUrlCodecCommands(CLI::App& url, int& exitStatus) {
  url.add_subcommand("encode", "URL-escape standard input")->callback([&exitStatus] { exitStatus = UrlCode(true); });
  url.add_subcommand("decode", "Undo URL escapes of standard input")->callback([&exitStatus] {
    exitStatus = UrlCode(false);
  });
}
}  // namespace lusearch
