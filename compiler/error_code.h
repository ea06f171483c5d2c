// The compiler's error numbers by name.
//
// The numbers are what the user sees ("error 24 Statement expected"), so a
// code never changes its number: 0 to 99 index the message table
// (diagnostics.cpp, which checks that it has a row for each), 101 and 102
// stand outside it.
#pragma once

#include <cstddef>

namespace txl::compiler {

enum class ErrorCode : int {
  kNoError = 0,
  kParameterExpected = 1,
  kCommaExpected = 2,
  kRightParenthesisExpected = 3,
  kRegisterParameterExpected = 4,
  kRegisterNumberExpected = 5,
  kRegisterNumberOutOfRange = 6,
  kRightBracketMissing = 7,
  kClosingQuoteMissing = 8,
  kUnmatchedMessageParenthesis = 9,
  kMessageDescriptionExpected = 10,
  kParseModeRegisterExpected = 11,
  kUnmatchedExpressionParenthesis = 12,
  kGotoOrReturnExpected = 13,
  kLabelExpectedAfterGoto = 14,
  kGotoUndefinedLabel = 15,
  kTimeoutValueMissing = 16,
  kColonMissingAfterLabel = 17,
  kAssignmentExpressionExpected = 18,
  kEqualExpected = 19,
  kTranslationNumberConstantExpected = 20,
  kTranslationNumberOutOfRange = 21,
  kTranslationColonExpected = 22,
  kTranslationEqualExpected = 23,
  kStatementExpected = 24,
  kTranslationTooLong = 25,
  kMessageTooLong = 26,
  kExpressionTooComplex = 27,
  kTranslationLiteralExpected = 28,
  kTranslateFromStringExpected = 29,
  kTranslateToStringExpected = 30,
  kConstantOutOfRange = 31,
  kStringWidthTooLarge = 32,
  kStringWidthNegative = 33,
  kSetConstantExpected = 34,
  kControlCodeInLiteral = 35,
  kSetValueOutOfRange = 36,
  kObjectCodeTooLarge = 37,
  kOutOfMemory = 38,
  kOutputMessageTooLong = 39,
  kInputMessageTooLong = 40,
  kRegisterReferenceExpected = 41,
  kConstantRegisterNumberRequired = 42,
  kBitNumberExpressionExpected = 43,
  kReservedStatement = 44,
  kSetMissing = 45,
  kSetParameterExpected = 46,
  kOnMissing = 47,
  kOnParameterExpected = 48,
  kLogicalConstantOutOfRange = 49,
  kLeftParenthesisExpected = 50,
  kDelayTimeExpected = 51,
  kLogicalExpressionRequired = 52,
  kGotoOrGosubExpected = 53,
  kStatementUnreachable = 54,
  kIfContinuationExpected = 55,
  kForEqualExpected = 56,
  kForExpressionExpected = 57,
  kToExpected = 58,
  kForRegisterExpected = 59,
  kMissingWend = 60,
  kMissingEndif = 61,
  kMissingNext = 62,
  kMissingUntil = 63,
  kEmptyElse = 64,
  kDuplicateLabel = 65,
  kBitSelectorIncomplete = 66,
  kBitNumberOutOfRange = 67,
  kDefineReservedWord = 68,
  kMacroMemoryExhausted = 69,
  kMacroEqualMissing = 70,
  kMacroExpansionTooLarge = 71,
  kDivisionByZero = 72,
  kBitOperationRegisterExpected = 73,
  kBitDelimiterMissing = 74,
  kDynamicBitParenthesisMissing = 75,
  kPortNumberExpected = 76,
  kPortNumberOutOfRange = 77,
  kRouteExpected = 78,
  kDropNumberOutOfRange = 79,
  kTooManyDrops = 80,
  kLocalRegisterExpected = 81,
  kRemoteRegisterExpected = 82,
  kRegisterCountExpected = 83,
  kRegisterCountOutOfRange = 84,
  kRemoteRegisterOutOfRange = 85,
  kDropNumberExpected = 86,
  kDropParenthesisMissing = 87,
  kRouteTooLong = 88,
  kDynamicRouteRegisterExpected = 89,
  kInternalCheckFailed = 90,
  kIllegalFloatOperator = 91,
  kFloatComparisonSyntax = 92,
  kComparisonOperatorMissing = 93,
  kFloatExpressionExpected = 94,
  kFloatAssignmentExpressionExpected = 95,
  kIntegerConstantInFloat = 96,
  kMacroDefinitionTooLong = 97,
  kLiteralExpectedAfterVariableWidth = 98,
  kTimerValueExpected = 99,
  // Past the table: a word displacement (a branch, or an address relative to
  // the program counter) that does not fit in -32768..32767.
  kDisplacementOutOfRange = 101,
  // Past the table: a "{" comment that the end of the text leaves open.
  kCommentNotClosed = 102,
};

/// Rows of the message table: 0 to kTimerValueExpected.
inline constexpr std::size_t kErrorTableSize = static_cast<std::size_t>(ErrorCode::kTimerValueExpected) + 1;

/// The number printed for `code`.
constexpr int error_number(ErrorCode code) { return static_cast<int>(code); }

}  // namespace txl::compiler
