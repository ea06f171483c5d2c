#include "ui/form.h"

#include <cstring>

#include "ui/ui_fixture.h"

namespace txl::ui {
namespace {

// ---- Formats ------------------------------------------------------------

struct FormatCase {
  int type;
  int width;
  const char* typed;
  bool valid;
  std::int64_t stored;  // the value read back with the type's storage
  const char* shown;
};

std::int64_t LoadAs(int type_code, const void* value) {
  switch (type_code) {
    case type::kUnsigned16:
    case type::kState:
      return *static_cast<const std::uint16_t*>(value);
    case type::kSigned16:
      return *static_cast<const std::int16_t*>(value);
    case type::kSigned32:
    case type::kSignedLong:
    case type::kSignedHundredths:
    case type::kSignedTenths:
    case type::kSignedThousandths:
      return *static_cast<const std::int32_t*>(value);
    default:
      return *static_cast<const std::uint32_t*>(value);
  }
}

TEST(FieldFormats, NumbersParseAndShow) {
  const FormatCase cases[] = {
      {type::kHundredths, 8, "12.3", true, 1230, "12.30"},
      {type::kHundredths, 8, "12", true, 1200, "12.00"},
      {type::kHundredths, 8, "12.345", false, 0, ""},
      {type::kHundredths, 8, "12.", false, 0, ""},
      {type::kHundredths, 8, ".5", false, 0, ""},
      {type::kHundredths, 8, "1.2.3", false, 0, ""},
      {type::kHundredths, 12, "42949672.95", true, 4294967295, "42949672.95"},
      {type::kHundredths, 12, "42949672.96", false, 0, ""},
      {type::kSignedHundredths, 8, "-1.5", true, -150, "-1.50"},
      {type::kSignedHundredths, 8, "-0.5", true, -50, "-0.50"},
      {type::kSignedHundredths, 8, "+3.07", true, 307, "3.07"},
      {type::kTenths, 8, "12.", true, 120, "12.0"},
      {type::kTenths, 8, "12.34", false, 0, ""},
      {type::kSignedTenths, 8, "-7.", true, -70, "-7.0"},
      {type::kSignedThousandths, 8, "-2.5", true, -2500, "-2.500"},
      {type::kThousandths, 8, "1.25", true, 1250, "1.250"},
      {type::kTenThousandths, 8, "3.1416", true, 31416, "3.1416"},
      {type::kTenThousandths, 8, "3.14159", false, 0, ""},
      {type::kUnsigned16, 5, "65535", true, 65535, "65535"},
      {type::kUnsigned16, 5, "70000", false, 0, ""},
      {type::kUnsigned32, 10, "4294967295", true, 4294967295, "4294967295"},
      {type::kUnsigned32, 10, "4294967296", false, 0, ""},
      {type::kSigned16, 6, "-32768", true, -32768, "-32768"},
      {type::kSigned16, 6, "32768", false, 0, ""},
      {type::kSigned32, 11, "-2147483648", true, -2147483648LL, "-2147483648"},
      {type::kSignedLong, 6, "+5", false, 0, ""},
      {type::kSigned32, 6, "5-3", false, 0, ""},
      {type::kUnsignedLong, 6, "", false, 0, ""},
      {type::kState, 2, "TX", true, 44, "TX"},
      {type::kState, 2, "AK", true, 1, "AK"},
      {type::kState, 2, "WY", true, 51, "WY"},
      {type::kState, 2, "XX", false, 0, ""},
      {type::kState, 2, "KA", false, 0, ""},  // not across two pairs
      {type::kTimeOfDay, 8, "235959", true, 86399, "23:59:59"},
      {type::kTimeOfDay, 8, "23:59:59", true, 86399, "23:59:59"},
      {type::kTimeOfDay, 5, "2359", true, 86340, "23:59"},
      {type::kTimeOfDay, 2, "0730", true, 27000, "07"},
      {type::kTimeOfDay, 8, "2400", false, 0, ""},
      {type::kTimeOfDay, 8, "1260", false, 0, ""},
      {type::kTimeOfDay, 8, "23", false, 0, ""},
      {type::kDate, 8, "022995", true, 794016000, "03/01/95"},  // February 29 is always allowed
      {type::kDate, 8, "01/01/89", true, 599616000, "01/01/89"},
      {type::kDate, 8, "123199", true, 946598400, "12/31/99"},
      {type::kDate, 8, "010100", false, 0, ""},
      {type::kDate, 8, "130190", false, 0, ""},
      {type::kDate, 8, "043190", false, 0, ""},
      {type::kZip, 10, "02134", true, 2134, "02134"},
      {type::kZip, 10, "00123", true, 123, ""},  // below 512: shown as nothing
      {type::kZip, 10, "02134-1234", true, 21341234, "02134-1234"},
      {type::kZip, 10, "1234", false, 0, ""},
      {type::kNineDigits, 11, "12-345-6789", true, 123456789, "12-345-6789"},
      {type::kNineDigits, 11, "12345678", false, 0, ""},
      {type::kPhone7, 8, "555-1234", true, 5551234, "555-1234"},
      {type::kPhone7, 8, "55512345", false, 0, ""},
  };
  for (const FormatCase& c : cases) {
    std::uint32_t value = 0;
    EXPECT_EQ(ParseField(&value, c.typed, c.type, c.width), c.valid) << c.type << " " << c.typed;
    if (!c.valid) {
      EXPECT_EQ(value, 0u) << c.type << " " << c.typed;  // nothing written
      continue;
    }
    EXPECT_EQ(LoadAs(c.type, &value), c.stored) << c.type << " " << c.typed;
    std::string shown;
    EXPECT_TRUE(FormatField(shown, &value, c.type, c.width));
    EXPECT_EQ(shown, c.shown) << c.type << " " << c.typed;
  }
}

TEST(FieldFormats, TextsParseAndShow) {
  struct Case {
    int type;
    const char* typed;
    bool valid;
    const char* stored;
    const char* shown;
  } cases[] = {
      {type::kText, "EDIT.COM", true, "EDIT.COM", "EDIT.COM"},
      {type::kText, "", false, "", ""},
      {type::kText, "much longer than the field", true, "much lon", "much lon"},
      {type::kDigits, "0123", true, "0123", "0123"},
      {type::kDigits, "01a", false, "", ""},
      {type::kDigitsAndDashes, "1-2", true, "1-2", "1-2"},
      {type::kDialString, "9,#*-1", false, "", ""},
      {type::kDialString, "9#*-1", true, "9#*-1", "9#*-1"},
      {type::kPhoneText, "(800) 555-1234", true, "8005551234", "(800)555-1234"},
      {type::kPhoneText, "555-1234", true, "5551234", "() 555-1234"},
      {type::kPhoneText, "55-1234", false, "", ""},
      {type::kNineDigitText, "123-45-6789", true, "123456789", "123-45-6789"},
  };
  for (const Case& c : cases) {
    char value[16] = {};
    EXPECT_EQ(ParseField(value, c.typed, c.type, 8), c.valid) << c.typed;
    EXPECT_STREQ(value, c.stored) << c.typed;
    if (!c.valid) continue;
    std::string shown;
    EXPECT_TRUE(FormatField(shown, value, c.type, 8));
    EXPECT_EQ(shown, c.shown);
  }
  char empty[9] = "OLD";
  EXPECT_TRUE(ParseField(empty, "", -type::kText, 8));  // an optional text left empty
  EXPECT_STREQ(empty, "");
  std::uint16_t number = 7;
  EXPECT_TRUE(ParseField(&number, "", -type::kUnsigned16, 5));
  EXPECT_EQ(number, 7);
  std::string shown = "x";
  EXPECT_FALSE(FormatField(shown, &number, 23, 5));
  EXPECT_EQ(shown, "");
}

TEST(FieldFormats, NumberLists) {
  NumberList list{};
  EXPECT_TRUE(ParseField(&list, "1, 2,3", type::kNumberList, 31));
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.numbers[0], 1);
  EXPECT_EQ(list.numbers[2], 3);
  std::string shown;
  FormatField(shown, &list, type::kNumberList, 31);
  EXPECT_EQ(shown, "1,2,3");
  EXPECT_FALSE(ParseField(&list, "1,2,3,4,5,6,7,8,9", type::kNumberList, 31));
  EXPECT_FALSE(ParseField(&list, "65536", type::kNumberList, 31));
  EXPECT_EQ(list.count, 3);
  EXPECT_TRUE(ParseField(&list, "", type::kNumberList, 31));
  FormatField(shown, &list, type::kNumberList, 31);
  EXPECT_EQ(shown, "NONE");
}

// ---- The field editor ---------------------------------------------------

using EditTest = ScreenTest;

TEST_F(EditTest, InsertAndOvertype) {
  char buffer[9] = "ABC";
  Key(key::kHome);
  Key(key::kRight);
  Type("X\r");
  EXPECT_EQ(EditString(screen, buffer, 5, 10, 8, '.', " -~", "\r", field::kShowValue), '\r');
  EXPECT_STREQ(buffer, "AXBC");
  std::strcpy(buffer, "ABC");
  Key(key::kHome);
  Key(key::kRight);
  Type("X\r");
  EXPECT_EQ(EditString(screen, buffer, 5, 10, 8, '.', " -~", "\r", field::kShowValue | field::kOvertype),
            '\r');
  EXPECT_STREQ(buffer, "AXC");
  EXPECT_TRUE(screen.InsertMode());         // given back after the field
  EXPECT_EQ(Shown(5, 10, 9), "AXC      ");  // the fill is gone at the end
}

TEST_F(EditTest, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {"ONE TWO", {key::kBackspace}, "ONE TW"},
      {"ONE TWO", {key::kHome, key::kDel}, "NE TWO"},
      {"ONE TWO", {key::kDeleteField, 'Z'}, "Z"},
      {"ONE TWO", {key::kHome, key::kRight, key::kRight, key::kDeleteToEnd}, "ON"},
      {"ONE TWO", {key::kLeft, key::kLeft, key::kDeleteToStart}, "WO"},
      {"ONE TWO", {key::kHome, key::kWordRight, 'x'}, "ONE xTWO"},
      {"ONE TWO", {key::kWordLeft, 'x'}, "ONE xTWO"},
      {"ONE TWO", {key::kWordLeft, key::kWordLeft, 'x'}, "xONE TWO"},
      {"ONE TWO", {key::kHome, key::kEnd, '!'}, "ONE TWO!"},
      {"AB", {key::kRight, key::kRight, 'C'}, "AB  C"},  // Right over the fill
      {"AB", {key::kRight, key::kRight, key::kBackspace, 'C'}, "AB C"},
      {"FULLFULL", {key::kHome, 'X'}, "FULLFULL"},  // a full field refuses
      {"", {0x7E, 0x01}, "~"},
  };
  for (const Case& c : cases) {
    char buffer[9] = {};
    std::strcpy(buffer, c.start);
    for (int k : c.keys) Key(k);
    Key('\r');
    EXPECT_EQ(EditString(screen, buffer, 3, 1, 8, '.', " -~", "\r", field::kShowValue), '\r');
    EXPECT_STREQ(buffer, c.result) << c.start;
  }
}

TEST_F(EditTest, FlagsChangeTheEntry) {
  char buffer[9] = "12";
  Type("345\r");  // without kShowValue the field starts empty
  EditString(screen, buffer, 3, 1, 8, '.', "0-9", "\r", 0);
  EXPECT_STREQ(buffer, "345");
  std::strcpy(buffer, "1200");
  Type("7\r");  // the first digit replaces the shown value
  EditString(screen, buffer, 3, 1, 8, '.', "0-9", "\r", field::kShowValue | field::kReplace);
  EXPECT_STREQ(buffer, "7");
  Type("abcd");  // full at 4: ends as ENTER
  EXPECT_EQ(EditString(screen, buffer, 3, 1, 4, '.', "A-Z", "\r", field::kAutoEnter | field::kUpperCase),
            '\r');
  EXPECT_STREQ(buffer, "ABCD");
  Type("ab\r");
  EditString(screen, buffer, 3, 1, 6, '.', "a-z", "\r", field::kPad | display::kRight);
  EXPECT_STREQ(buffer, "    ab");
  Type("ab\r");
  EditString(screen, buffer, 3, 1, 6, '.', "a-z", "\r", field::kPad | display::kCentre);
  EXPECT_STREQ(buffer, "  ab  ");
  Type("secret\r");
  EditString(screen, buffer, 3, 1, 8, '*', " -~", "\r", field::kHidden);
  EXPECT_STREQ(buffer, "secret");
  EXPECT_EQ(Shown(3, 1, 9), "******   ");  // still hidden at the end
  console.ResetCounts();
  Type("9x\r");
  EditString(screen, buffer, 3, 1, 8, '.', "0-9", "\r", field::kQuiet | field::kBeep);
  EXPECT_EQ(console.beeps(), 1);  // the start only
  Type("x\033");                  // ESC, when it is no terminator, empties the field
  std::strcpy(buffer, "KEEP");
  EXPECT_EQ(EditString(screen, buffer, 3, 1, 8, '.', "a-z", "\r", field::kShowValue), key::kEsc);
  EXPECT_STREQ(buffer, "");
  Type("x\033");  // a terminator that is also allowed is typed and ends
  EXPECT_EQ(EditString(screen, buffer, 3, 1, 8, '.', "a-z\033", "\033", 0), key::kEsc);
  EXPECT_STREQ(buffer, "x\033");
}

TEST_F(EditTest, HotKeysGetTheCursorOffset) {
  int hot_position = -1;
  screen.AddHotKey(
      key::kF2, [](Screen&, int, int position, void* context) { *static_cast<int*>(context) = position; },
      &hot_position);
  char buffer[9] = "ABCD";
  Key(key::kLeft);
  Key(key::kF2);
  Type("\r");
  EditString(screen, buffer, 3, 1, 8, '.', " -~", "\r", field::kShowValue);
  EXPECT_EQ(hot_position, 3);
  EXPECT_STREQ(buffer, "ABCD");
}

// ---- Fields and forms ---------------------------------------------------

using FieldTest = ScreenTest;

TEST_F(FieldTest, StateIsTypedInCapitals) {
  std::uint16_t state = 0;
  const Field f{5, 20, 2, type::kState, &state, nullptr, nullptr, 0};
  Type("tx\r");
  EXPECT_EQ(AcceptField(screen, f, "\r\033", 0), '\r');
  EXPECT_EQ(state, 44);
  EXPECT_EQ(Shown(5, 20, 3), "TX ");
}

TEST_F(FieldTest, AnUnacceptableEntryIsAskedAgainAfterEnter) {
  std::uint32_t value = 5;
  const Field f{5, 20, 8, type::kHundredths, &value, nullptr, nullptr, 0};
  Type("12.345\r");
  Key(key::kF10);  // acknowledges "Unacceptable format of data"
  Type("12\r");
  EXPECT_EQ(AcceptField(screen, f, "\r\033", 0), '\r');
  EXPECT_EQ(value, 1200u);
  EXPECT_EQ(Shown(5, 20, 8), "12.00   ");
  // Left with another key the field is shown empty and the value kept.
  screen.PutText("under", 23, 70, 0, ' ', 0);
  Type("1.");
  Key(key::kDown);
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto* seen = static_cast<const platform::FakeConsole*>(context);
        EXPECT_EQ(seen->Text(22, 49, 27), "Unacceptable format of data");
      },
      &console);
  Key(key::kF9);
  Key(key::kF10);
  EXPECT_EQ(AcceptField(screen, f, "\r\033\x8A", 0), key::kDown);
  EXPECT_EQ(value, 1200u);
  EXPECT_EQ(Shown(5, 20, 8), "        ");
  EXPECT_EQ(Shown(23, 70, 5), "under");
}

TEST_F(FieldTest, ShowValueEditsTheCurrentValueAndOvertypeShowsZeros) {
  std::uint32_t value = 1500;
  const Field f{5, 20, 6, type::kUnsigned32, &value, nullptr, nullptr, field::kShowValue | display::kRight};
  Key(key::kBackspace);
  Type("7\r");
  EXPECT_EQ(AcceptField(screen, f, "\r", 0), '\r');
  EXPECT_EQ(value, 1507u);
  EXPECT_EQ(Shown(5, 20, 6), "  1507");
  ShowField(screen, f, field::kOvertype);
  EXPECT_EQ(Shown(5, 20, 6), "001507");
}

TEST_F(FieldTest, TheValidatorKeepsTheUserInTheField) {
  std::uint16_t channel = 1;
  int validated = 0;
  Validator one_to_four = [](Screen&, void* value, int, const Field& field) {
    ++*static_cast<int*>(field.context);
    const auto v = *static_cast<std::uint16_t*>(value);
    return v >= 1 && v <= 4 ? 1 : 0;
  };
  const Field f{5, 20, 1, type::kUnsigned16, &channel, nullptr, one_to_four, 0, &validated};
  Type("5\r");
  Type("3\r");
  EXPECT_EQ(AcceptField(screen, f, "\r\033", 0), '\r');
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(validated, 2);
  Type("\033");  // ESC skips the validator
  AcceptField(screen, f, "\r\033", 0);
  EXPECT_EQ(validated, 2);
}

TEST_F(FieldTest, OptionalFieldsAcceptAnEmptyEntry) {
  char path[13] = "EDIT.COM";
  const Field f{5, 20, 12, -type::kText, path, nullptr, nullptr, field::kShowValue};
  Key(key::kDeleteField);
  Type("\r");
  EXPECT_EQ(AcceptField(screen, f, "\r", 0), '\r');
  EXPECT_STREQ(path, "");
  const Field required{5, 20, 12, type::kText, path, nullptr, nullptr, 0};
  Type("\r");
  Key(key::kF10);
  Type("VI\r");
  EXPECT_EQ(AcceptField(screen, required, "\r", 0), '\r');
  EXPECT_STREQ(path, "VI");
}

TEST_F(FieldTest, ChoicesStepWithTheirKeys) {
  const char* const yes_no[] = {"YES", "NO", nullptr};
  std::uint16_t value = 0;
  const Field f{5, 20, 3, type::kChoice, &value, yes_no, nullptr, 0};
  Type("y\r");
  EXPECT_EQ(AcceptField(screen, f, "\r", 0), '\r');
  EXPECT_EQ(value, 1);
  Type("n\r");
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(value, 0);
  Type("nn-\r");  // not before the first
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(value, 0);
  Key(key::kLeft);  // wraps
  Type("\r");
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(value, 1);
  Type("  \r");
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Shown(5, 20, 4), "NO  ");
  value = 7;
  ShowField(screen, f, 0);
  EXPECT_EQ(Shown(5, 20, 8), "INVALID ");
  Type("\r");  // 7 modulo 2
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(value, 1);
}

TEST_F(FieldTest, NumberListFields) {
  NumberList list{2, {10, 20}};
  const Field f{8, 20, 31, type::kNumberList, &list, nullptr, nullptr, 0};
  Key(key::kDeleteField);
  Type("1, 2,3\r");
  EXPECT_EQ(AcceptField(screen, f, "\r", 0), '\r');
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.numbers[1], 2);
  EXPECT_EQ(Shown(8, 20, 6), "1,2,3 ");
  Key(key::kDeleteField);
  Type("\r");
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(Shown(8, 20, 5), "NONE ");
  Type("1,2,3,4,5,6,7,8,9\r");  // too many: asked again
  Key(key::kF10);
  Key(key::kDeleteField);
  Type("4\r");
  AcceptField(screen, f, "\r", 0);
  EXPECT_EQ(list.count, 1);
  // A list too long for the field is kept whole when it is not edited.
  list = NumberList{8, {8191, 8192, 8190, 8189, 8188, 8187, 8186, 8185}};
  Key(key::kDown);
  EXPECT_EQ(EditNumberList(screen, 8, 20, list, 0), key::kDown);
  EXPECT_EQ(list.count, 8);
  EXPECT_EQ(Shown(8, 20, 31), "8191,8192,8190,8189,8188,818...");
}

TEST_F(FieldTest, FormsMoveBetweenFields) {
  std::uint16_t channel = 1, status = 2;
  const char* const yes_no[] = {"YES", "NO", nullptr};
  std::uint16_t auto_start = 1;
  const Field fields[] = {
      {10, 30, 1, type::kUnsigned16, &channel, nullptr, nullptr, 0},
      {11, 30, 4, type::kUnsigned16, &status, nullptr, nullptr, 0},
      {12, 30, 3, type::kChoice, &auto_start, yes_no, nullptr, 0},
  };
  Type("3");
  Key(key::kDown);
  Key(key::kUp);  // back: the typed value is shown
  Key(key::kEnd);
  Type("\r");  // ENTER before the last field goes on
  Type("99\r");
  Type("y\r");  // ENTER on the last field ends the form
  EXPECT_EQ(AcceptForm(screen, fields, 0, 2, 0, "\r\033", field::kShowValue | field::kReplace), '\r');
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(status, 99);
  EXPECT_EQ(auto_start, 1);  // y: the next, but not past the last
  Key(key::kUp);
  EXPECT_EQ(AcceptForm(screen, fields, 0, 2, 0, "\r\033", field::kShowValue), key::kUp);
  Key(key::kDown);
  EXPECT_EQ(AcceptForm(screen, fields, 0, 2, 2, "\r\033", field::kShowValue), key::kDown);
  Key(key::kF10);
  EXPECT_EQ(AcceptForm(screen, fields, 0, 2, 1, "\r\033\x9A", field::kShowValue), key::kF10);
  EXPECT_EQ(Shown(10, 30, 1), "3");
  EXPECT_EQ(Shown(11, 30, 4), "99  ");
  EXPECT_EQ(Shown(12, 30, 3), "NO ");
}

// Any keys at all end a form sooner or later and leave valid values.
TEST_F(FieldTest, RandomKeysNeverBreakAForm) {
  char text[13] = "TEXT";
  std::uint16_t u16 = 1, state = 5, choice = 0;
  std::uint32_t hundredths = 0, date = 599616000, zip = 2134, time = 0, phone = 5551234;
  std::int32_t signed_tenths = 0;
  char phone_text[10] = "5551234";
  NumberList list{};
  const char* const choices[] = {"A", "B", "C", nullptr};
  const Field fields[] = {
      {5, 10, 12, type::kText, text, nullptr, nullptr, 0},
      {6, 10, 5, type::kUnsigned16, &u16, nullptr, nullptr, 0},
      {7, 10, 9, type::kHundredths, &hundredths, nullptr, nullptr, 0},
      {8, 10, 8, type::kDate, &date, nullptr, nullptr, 0},
      {9, 10, 10, type::kZip, &zip, nullptr, nullptr, 0},
      {10, 10, 2, type::kState, &state, nullptr, nullptr, 0},
      {11, 10, 8, type::kTimeOfDay, &time, nullptr, nullptr, 0},
      {12, 10, 8, type::kPhone7, &phone, nullptr, nullptr, 0},
      {13, 10, 8, type::kSignedTenths, &signed_tenths, nullptr, nullptr, 0},
      {14, 10, 14, type::kPhoneText, phone_text, nullptr, nullptr, 0},
      {15, 10, 1, type::kChoice, &choice, choices, nullptr, 0},
      {16, 10, 31, type::kNumberList, &list, nullptr, nullptr, 0},
  };
  const int keys[] = {'1',
                      '2',
                      '.',
                      '-',
                      '+',
                      ':',
                      '/',
                      ' ',
                      'a',
                      'Z',
                      ',',
                      '(',
                      ')',
                      '\r',
                      '\r',
                      '\r',
                      key::kDown,
                      key::kUp,
                      key::kLeft,
                      key::kRight,
                      key::kHome,
                      key::kEnd,
                      key::kBackspace,
                      key::kDel,
                      key::kDeleteField,
                      key::kDeleteToEnd,
                      key::kDeleteToStart,
                      key::kWordLeft,
                      key::kWordRight,
                      key::kPageDown,
                      key::kF10,
                      key::kF2};
  std::uint32_t seed = 99;
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      Key(keys[(seed >> 16) % (sizeof keys / sizeof keys[0])]);
    }
    Type("\033\033\033");  // closes a box still open, then the form
    while (console.keys_left() > 0) AcceptForm(screen, fields, 0, 11, 0, "\r\033\x9A", field::kShowValue);
  }
  std::string shown;
  for (const Field& f : fields) {
    if (f.type == type::kChoice) continue;
    EXPECT_TRUE(FormatField(shown, f.value, f.type, f.width)) << f.type;
  }
  EXPECT_LT(choice, 3);
  EXPECT_LE(list.count, 8);
  EXPECT_LE(time, 86399u);
}

TEST_F(FieldTest, AnIllegalTypeEndsTheProgram) {
  std::uint32_t value = 0;
  const Field f{5, 20, 4, type::kDialString, &value, nullptr, nullptr, 0};
  EXPECT_EXIT(
      {
        Key(key::kF10);
        AcceptField(screen, f, "\r", 0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace txl::ui
