// Form fields: the one-line field editor, typed fields with their display
// and input formats, choice lists, number lists and forms of fields.
//
// EditString edits a character buffer inside a fixed-width field; which
// characters are typed into it and which keys end it are given as
// MakeCharSet specs ("0-9A-F", "\r\033").  AcceptField edits a typed value
// through a Field record: it formats the value into text (FormatField),
// lets the user edit the text, parses it back (ParseField) and runs the
// field's validator, asking again while ENTER left an unacceptable value.
// AcceptForm moves between the fields of a dialog with Up, Down and ENTER.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/screen.h"

namespace txl::ui {

/// Field flags.  The low byte also carries the display flags of PutText
/// (bits 0 to 2 are the attribute code of the field).
namespace field {
inline constexpr std::uint32_t kCodeMask = 7;
inline constexpr std::uint32_t kCentre = 0x20;       ///< with kPad: centre the stored result
inline constexpr std::uint32_t kRight = 0x40;        ///< with kPad: right-justify it
inline constexpr std::uint32_t kPad = 0x80;          ///< pad the result with spaces to the width
inline constexpr std::uint32_t kHidden = 0x100;      ///< show the fill character for each typed one
inline constexpr std::uint32_t kShowValue = 0x200;   ///< start from the buffer's contents
inline constexpr std::uint32_t kAutoEnter = 0x400;   ///< a full field ends as if ENTER was typed
inline constexpr std::uint32_t kReplace = 0x800;     ///< cursor at the start; first key clears the text
inline constexpr std::uint32_t kUpperCase = 0x1000;  ///< a to z typed as capitals
inline constexpr std::uint32_t kBeep = 0x2000;       ///< beep when the entry starts
inline constexpr std::uint32_t kQuiet = 0x4000;      ///< no beep for a rejected key
inline constexpr std::uint32_t kOvertype = 0x10000;  ///< overtype in this field; redisplay fills with '0'
}  // namespace field

/// Data type codes of a Field.  A negative code means the same type, with
/// an empty entry accepted.
namespace type {
inline constexpr int kChoice = 0;              ///< uint16 index into Field::choices
inline constexpr int kText = 1;                ///< char[width + 1]
inline constexpr int kUnsigned16 = 2;          ///< uint16
inline constexpr int kUnsigned32 = 3;          ///< uint32
inline constexpr int kUnsignedLong = 4;        ///< uint32, first character a digit
inline constexpr int kSigned16 = 5;            ///< int16
inline constexpr int kSigned32 = 6;            ///< int32
inline constexpr int kSignedLong = 7;          ///< int32
inline constexpr int kHundredths = 8;          ///< uint32, value x 100
inline constexpr int kSignedHundredths = 9;    ///< int32, value x 100
inline constexpr int kPhoneText = 10;          ///< char[10]: 7 or 10 digits (7 are zero-terminated)
inline constexpr int kDate = 11;               ///< uint32 seconds since 1970-01-01 00:00 UTC
inline constexpr int kZip = 12;                ///< uint32: 5 or 9 digits
inline constexpr int kState = 13;              ///< uint16 1 to 51, position in the state list
inline constexpr int kTenths = 14;             ///< uint32, value x 10
inline constexpr int kNineDigitText = 15;      ///< char[10]: 9 digits, zero-terminated
inline constexpr int kNineDigits = 16;         ///< uint32 of 9 digits
inline constexpr int kTenThousandths = 17;     ///< uint32, value x 10000
inline constexpr int kSignedTenths = 18;       ///< int32, value x 10
inline constexpr int kSignedThousandths = 19;  ///< int32, value x 1000
inline constexpr int kThousandths = 20;        ///< uint32, value x 1000
inline constexpr int kTimeOfDay = 21;          ///< uint32 seconds since midnight
inline constexpr int kPhone7 = 22;             ///< uint32 of 7 digits
inline constexpr int kDigitsAndDashes = 24;    ///< char[width + 1]; not editable by AcceptField
inline constexpr int kDigits = 25;             ///< char[width + 1]
inline constexpr int kDialString = 26;         ///< char[width + 1]; not editable by AcceptField
inline constexpr int kNumberList = 28;         ///< NumberList
}  // namespace type

/// The value of a number-list field: up to 8 numbers.
struct NumberList {
  std::uint16_t count;
  std::uint16_t numbers[8];
};

struct Field;
/// A field's own check of a parsed value; shows its own message on the
/// screen it is given and returns non-zero to accept.
using Validator = int (*)(Screen& screen, void* value, int width, const Field& field);

/// One field of a form.  Row and column are 1-based.
struct Field {
  std::int16_t row;
  std::int16_t column;
  std::int16_t width;
  std::int16_t type;           ///< a type:: code, negative to accept an empty entry
  void* value;                 ///< the value, laid out as its type says
  const char* const* choices;  ///< kChoice: the texts, null-terminated; else unused
  Validator validator;         ///< optional, for every type but kChoice
  std::uint32_t flags;         ///< OR-ed into the flags the form passes
  void* context = nullptr;     ///< the caller's own data, for the validator
};

/// Edits `buffer` (at least width + 1 bytes) in the field of `width` cells
/// at (row, column), 1-based.  Characters in the `allowed` set are typed in
/// (insert or overtype mode); a key in the `terminators` set ends the entry
/// (a key in both is typed and ends it).  Other keys edit: Left, Right,
/// Home, End, Backspace, Del, Ctrl-Y (all), Ctrl-D (to the end), Ctrl-U (to
/// the start), Ctrl-F and Ctrl-R (next and previous word); ESC, when it is
/// no terminator, empties the field and ends the entry.  Hot keys run with
/// the cursor offset.  Returns the key that ended the entry; the buffer then
/// holds the text, zero-filled to the width (space-padded with kPad).
int EditString(Screen& screen, char* buffer, int row, int column, int width, char fill, const char* allowed,
               const char* terminators, std::uint32_t flags);

/// The display text of a value of `type` for a field of `width`.  False
/// (and empty text) for an unknown type or a value its format cannot show.
bool FormatField(std::string& text, const void* value, int type, int width);
/// Parses `text` as `type` and, when it is valid, stores it in `value`; an
/// invalid text leaves the value as it was.  Returns whether it was valid.
bool ParseField(void* value, std::string_view text, int type, int width);

/// Edits one field and returns the key that ended it.  `flags` are OR-ed
/// with the field's own.  An unparsable entry shows "Unacceptable format of
/// data"; after ENTER the field is edited again, after another key it is
/// shown empty and the value keeps what it held.  A type AcceptField cannot
/// edit ends the program after "Illegal DataType code passed to
/// AcceptField".
int AcceptField(Screen& screen, const Field& field, const char* terminators, std::uint32_t flags);
/// Draws a field's current value.
void ShowField(Screen& screen, const Field& field, std::uint32_t flags);
/// ShowField for fields first to last (indexes into `fields`).
void ShowFields(Screen& screen, const Field* fields, int first, int last, std::uint32_t flags);
/// Edits fields first to last, starting at `start`: Down and ENTER go to
/// the next field, Up to the previous one; Down on the last field, Up on
/// the first, ENTER on the last and any other terminator end the form and
/// are returned.
int AcceptForm(Screen& screen, const Field* fields, int first, int last, int start, const char* terminators,
               std::uint32_t flags);

/// A choice among `choices` (null-terminated) at (row, column), shown in
/// the inverse code while it is edited.  Space and Right step forward
/// (wrapping), Left back (wrapping); '+', 'Y', 'y', 'S', 's' forward and
/// '-', 'N', 'n' back without wrapping.  A terminator stores the index in
/// `value` and is returned.
int ChooseItem(Screen& screen, int row, int column, const char* const* choices, std::uint16_t* value,
               const char* terminators, std::uint32_t flags);
/// Draws the choice `value` selects ("INVALID" past the list).
void ShowChoice(Screen& screen, int row, int column, const char* const* choices, std::uint16_t value,
                std::uint32_t flags);

/// Edits a number list as text ("1,2,3") in a 31-cell field; ENTER, ESC,
/// Down and Up end it.  Unless ESC ended it the list is read back: each run
/// of digits is the next number.  More than 8 numbers, or a number above
/// 65535, is refused with "Unacceptable format of data" (asked again after
/// ENTER, the list unchanged otherwise).  Returns the key.
int EditNumberList(Screen& screen, int row, int column, NumberList& list, std::uint32_t flags);
/// Draws the list joined by ',' ("NONE" when empty) in a 31-cell field.
void ShowNumberList(Screen& screen, int row, int column, const NumberList& list, std::uint32_t flags);

}  // namespace txl::ui
