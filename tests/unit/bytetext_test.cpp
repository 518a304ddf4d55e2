// Raw bytes become Tcl text of one character per byte, U+0000 to U+00FF,
// whatever Tcl would make of them as UTF-8.
#include "tests/unit/tclfixture.h"
#include "tclencap/bytetext.h"

class ByteTextTest : public TclFixture {};

TEST_F(ByteTextTest, EveryByteBecomesTheCharacterOfItsValue)
{
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    bytes += static_cast<char>(value);
  }
  CTCLObject text(tclencap::newByteText(bytes.data(), bytes.size()));
  ASSERT_EQ(256, Tcl_GetCharLength(text.getObject()));
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(value, static_cast<int>(Tcl_GetUniChar(text.getObject(), value))) << value;
  }
}

TEST_F(ByteTextTest, BytesThatFormUtf8AreNotJoinedIntoOneCharacter)
{
  const char utf8Eacute[] = "\xC3\xA9";
  CTCLObject text(tclencap::newByteText(utf8Eacute, 2));
  ASSERT_EQ(2, Tcl_GetCharLength(text.getObject()));
  EXPECT_EQ(0xC3, static_cast<int>(Tcl_GetUniChar(text.getObject(), 0)));
  EXPECT_EQ(0xA9, static_cast<int>(Tcl_GetUniChar(text.getObject(), 1)));
}
