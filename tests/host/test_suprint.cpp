// The format engine, driven through SuPrint and SuPrintF as the kernels and the options request
// use them, with a recording print handler and with standard output captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "format_engine.h"
#include "host_fixture.h"
#include "support/constants.h"
#include "support/named_case.h"
#include "suprint.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::testing::End;
using su55::testing::HostTest;
using su55::testing::Line;
using su55::testing::PrintEvent;
using su55::testing::ref;

using su55::testing::kInf;
using su55::testing::kNaN;

// Values the cases format, each at its own width.
const std::int32_t kInt = 42;
// All 32 bits are set, so unsigned and hexadecimal conversions show the full width that was read:
// 4294967295 and ffffffff.
const std::int32_t kMinusOne = -1;
// The 16-bit counterpart: read at its own width it gives 65535 and ffff, and a wider read would
// show foreign bits.
const std::int16_t kShortMinusOne = -1;
const std::int16_t kShort = -1234;
// The upper half is 1 and the lower half 5. A 32-bit read on a little-endian machine gives 5, a
// 64-bit read gives 100000005 in hexadecimal, so the output tells which width was used.
const std::int64_t kLowHalfFive = (std::int64_t{1} << 32) + 5;
// The one 64-bit value whose magnitude does not fit the signed type, so a conversion that negates
// it to get its digits would go wrong.
const std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// Fills unused by-reference slots. All its 64 bits are zero, so it reads as 0 at each width and
// also as the real 0.0.
const std::int64_t kZero64 = 0;
const std::int32_t kZero = 0;
const double kHalf = 2.5;
// Compares equal to 0.0 but must print its sign, as "-0.000000".
const double kMinusZero = -0.0;
const double kOne = 1.0;
// Values whose fixed-point text rounds an exact tie (to even), or carries many digits.
const double kTies[] = {0.5, 2.5, 0.125, 0.375, 0.25};
// 0.1 has no exact binary form; twenty decimals bring out the stored value,
// 0.10000000000000000555.
const double kTenth = 0.1;
// Exactly representable as a double, so all 23 digits must come out, a 1 and 22 zeros.
const double kLarge = 1e22;
// Rounds to zero at six decimals, yet the minus sign must stay.
const double kTinyNegative = -1e-7;
const double kMinusHalf = -2.5;
const char kLetter = 'x';
const char kNul = '\0';
const char16_t kWideLetter = u'y';
// Outside ASCII, so it has no ordinary form here and the conversion ends in a fault instead of a
// substitute character.
const char16_t kWideNonAscii = u'\u00e9';
const char16_t kWideText[] = u"wide";
const char16_t kWideNonAsciiText[] = u"caf\u00e9";

// "%00...0d": a specification of `length` characters, long only through its run of flags.
std::string ZeroFlagsSpec(std::size_t length) {
  // Starts as all zeros, then the first and last characters are replaced. Length 63 gives a
  // percent sign, 61 zeros and the d. The length must be at least 2, or the two replacements would
  // hit the same character.
  std::string spec(length, '0');
  spec.front() = '%';
  spec.back() = 'd';
  return spec;
}

// One message through SuPrint: what the call prints and the lines it must produce.
struct MessageCase {
  const char* name;
  // Held as a function because the cases are built before a test runs; the call must wait until
  // the fixture has bound its printer.
  std::function<void()> print;
  // Lines as they arrive after wrapping. For a width of 512, 510 blanks precede "42". The first
  // wrap splits at the blank at position 255, the second at position 254 because the 4 already
  // fills the last place, so the lines hold 255 and 254 blanks and then " 42".
  std::vector<std::string> lines;
};

class SuPrintMessage : public HostTest, public ::testing::WithParamInterface<MessageCase> {};

// Serves both the valid formats and the faults. After a fault the rest of the format is no longer
// converted: "%%" stays doubled and "%d" prints as written, but a backslash followed by n still
// breaks the line.
TEST_P(SuPrintMessage, GivesTheLines) {
  GetParam().print();
  // Compares events and not just lines, so the end of the message and its code 0 are checked too.
  EXPECT_EQ(printer_.events(), Message(GetParam().lines));
}

// Cases without a format fault.
INSTANTIATE_TEST_SUITE_P(
    Formatting, SuPrintMessage,
    ::testing::ValuesIn(std::vector<MessageCase>{
        {"PlainText", [] { SuPrint(0, "hello"); }, {"hello"}},
        {"EmptyMessageEmitsOneEmptyLine", [] { SuPrint(0, ""); }, {""}},
        {"DoublePercent", [] { SuPrint(0, "100%% sure, %%d"); }, {"100% sure, %d"}},
        {"BackslashN", [] { SuPrint(0, "a\\nb"); }, {"a", "b"}},
        {"BackslashOther", [] { SuPrint(0, "a\\tb\\"); }, {"a\\tb\\"}},
        {"RealLineFeed", [] { SuPrint(0, "a\nb"); }, {"a", "b"}},
        {"EndingWithLineBreakAddsNoLine", [] { SuPrint(0, "a\n"); }, {"a"}},
        {"KernelRampFormat",
         [] { SuPrint(0, "Pbound: %8.4f\\n\\n", ref(kHalf)); },
         {"Pbound:   2.5000", ""}},
        {"Int",
         [] {
           // The same value goes through six specifications: plain, right and left aligned, zero
           // filled, with a forced sign and with a blank for the sign.
           SuPrint(0, "[%d|%5i|%-5d|%05d|%+d|% d]", ref(kInt), ref(kInt), ref(kInt), ref(kInt),
                   ref(kInt), ref(kInt));
         },
         {"[42|   42|42   |00042|+42| 42]"}},
        {"IntReadsOnly32Bits",
         [] { SuPrint(0, "%d %ld %Ld", ref(kLowHalfFive), ref(kLowHalfFive), ref(kLowHalfFive)); },
         {"5 5 5"}},
        {"Unsigned32",
         [] {
           // The three arguments of -1 are read as unsigned 32-bit values, and 42 is 52 in octal.
           SuPrint(0, "%u %x %X %o", ref(kMinusOne), ref(kMinusOne), ref(kMinusOne), ref(kInt));
         },
         {"4294967295 ffffffff FFFFFFFF 52"}},
        {"Short",
         [] { SuPrint(0, "%hd %hx %hu", ref(kShort), ref(kShortMinusOne), ref(kShortMinusOne)); },
         {"-1234 ffff 65535"}},
        {"Int64",
         [] { SuPrint(0, "%I64d %I64x %I64u", ref(kInt64Min), ref(kLowHalfFive), ref(kInt64Min)); },
         {"-9223372036854775808 100000005 9223372036854775808"}},
        {"AlternateForms",
         [] { SuPrint(0, "%#o %#x %#X %#.0f", ref(kInt), ref(kInt), ref(kInt), ref(kOne)); },
         {"052 0x2a 0X2A 1."}},
        {"PrecisionOnInteger", [] { SuPrint(0, "%.5d", ref(kInt)); }, {"00042"}},
        {"Reals",
         [] {
           // A size letter makes no difference to a real conversion: h, l and L all read a double.
           SuPrint(0, "%f %e %E %g %G %Lf %lf %hf", ref(kHalf), ref(kHalf), ref(kHalf), ref(kHalf),
                   ref(kHalf), ref(kHalf), ref(kHalf), ref(kHalf));
         },
         {"2.500000 2.500000e+00 2.500000E+00 2.5 2.5 2.500000 2.500000 2.500000"}},
        {"RealFlags",
         [] {
           // The width counts the point and the decimals too: width 10 with three decimals leaves
           // six places for "000002".
           SuPrint(0, "%010.3f|%-8.2e|%+g|%f", ref(kHalf), ref(kHalf), ref(kHalf), ref(kMinusZero));
         },
         {"000002.500|2.50e+00|+2.5|-0.000000"}},
        {"FixedRoundsTiesToEven",
         [] {
           // These values are exact in binary, so each is a true tie and goes to the even digit:
           // 0.5 to 0, 2.5 to 2, 0.125 to 0.12, 0.375 to 0.38 and 0.25 to 0.2.
           SuPrint(0, "%.0f %.0f %.2f %.2f %.1f", ref(kTies[0]), ref(kTies[1]), ref(kTies[2]),
                   ref(kTies[3]), ref(kTies[4]));
         },
         {"0 2 0.12 0.38 0.2"}},
        {"FixedExactDigits",
         [] { SuPrint(0, "%.20f %.0f %f", ref(kTenth), ref(kLarge), ref(kTinyNegative)); },
         {"0.10000000000000000555 10000000000000000000000 -0.000000"}},
        {"FixedWidths",
         [] {
           // A width is a minimum: "-2.50" has five characters and is not cut by width 3.
           SuPrint(0, "[%-9.2f|%9.2f|%3.2f|%lf]", ref(kMinusHalf), ref(kMinusHalf), ref(kMinusHalf),
                   ref(kMinusHalf));
         },
         {"[-2.50    |    -2.50|-2.50|-2.500000]"}},
        {"NonFinite",
         [] { SuPrint(0, "%f %f %f %e", ref(kNaN), ref(kInf), ref(-kInf), ref(-kNaN)); },
         {"nan inf -inf nan"}},
        {"NonFiniteUpperCase", [] { SuPrint(0, "%E %G", ref(kNaN), ref(-kInf)); }, {"NAN -INF"}},
        {"GeneralWithHugePrecision", [] { SuPrint(0, "%.99999999999g", ref(kHalf)); }, {"2.5"}},
        {"Characters",
         [] {
           // The l and L sizes read a 16-bit character, h and no size an ordinary one, so each
           // argument must have the matching type.
           SuPrint(0, "[%c|%3c|%-3c|%lc|%Lc|%hc]", ref(kLetter), ref(kLetter), ref(kLetter),
                   ref(kWideLetter), ref(kWideLetter), ref(kLetter));
         },
         {"[x|  x|x  |y|y|x]"}},
        {"NulCharacterPrintsNothing",
         [] { SuPrint(0, "[%c|%3c]", ref(kNul), ref(kNul)); },
         {"[|  ]"}},
        {"Texts",
         [] {
           // Precision 2 cuts the text to "ab", the zero flag still pads a text with blanks, and
           // the sizes I64 and h leave it an ordinary text.
           SuPrint(0, "[%s|%6s|%-6s|%.2s|%06s|%I64s|%hs]", "abc", "abc", "abc", "abc", "abc", "abc",
                   "abc");
         },
         {"[abc|   abc|abc   |ab|   abc|abc|abc]"}},
        {"EmptyAndNullTexts", [] { SuPrint(0, "[%s|%s|%3s]", "", nullptr, ""); }, {"[||   ]"}},
        {"WideTexts",
         [] {
           // Width and precision act on wide texts as on ordinary ones. A null wide text prints as
           // empty.
           SuPrint(0, "[%ls|%6Ls|%.2ls|%ls]", kWideText, kWideText, kWideText,
                   static_cast<const char16_t*>(nullptr));
         },
         {"[wide|  wide|wi|]"}},
        {"WidthOf512IsAccepted",
         [] { SuPrint(0, "%512d", ref(kInt)); },
         {std::string(255, ' '), std::string(254, ' '), " 42"}},
        {"SpecificationOf63Characters",
         [] { SuPrint(0, ZeroFlagsSpec(63).c_str(), ref(kInt)); },
         {"42"}},
        {"AmpersandInsideMessage", [] { SuPrint(0, "ab%&cd"); }, {"abcd"}},
        {"AmpersandTakesNoSlot", [] { SuPrint(0, "%&%d", ref(kInt)); }, {"42"}},
    }),
    CaseName{});

// Each fault shows its text, then the rest of the format from the failing percent sign, taken
// as plain text.
INSTANTIATE_TEST_SUITE_P(
    Faults, SuPrintMessage,
    ::testing::ValuesIn(std::vector<MessageCase>{
        {"StarWidth",
         [] { SuPrint(0, "a%*d b", ref(kInt)); },
         {"aBAD FORMATTING (width digits expected)>>>%*d b"}},
        {"StarAfterWidth",
         [] { SuPrint(0, "%5*d", ref(kInt)); },
         {"BAD FORMATTING (width digits expected)>>>%5*d"}},
        {"PointWithoutDigits",
         [] { SuPrint(0, "%.f", ref(kHalf)); },
         {"BAD FORMATTING (precision digits expected)>>>%.f"}},
        {"PointAtEnd",
         [] { SuPrint(0, "x%5."); },
         {"xBAD FORMATTING (precision digits expected)>>>%5."}},
        {"Width513",
         [] { SuPrint(0, "%513d", ref(kInt)); },
         {"BAD FORMATTING (width exceeds 512 characters)>>>%513d"}},
        {"HugeWidth",
         [] { SuPrint(0, "%99999999999999999999999d", ref(kInt)); },
         {"BAD FORMATTING (width exceeds 512 characters)>>>%99999999999999999999999d"}},
        {"DoubledLong",
         [] { SuPrint(0, "%lld", ref(kInt)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%lld"}},
        {"DoubledShort",
         [] { SuPrint(0, "%hhd", ref(kInt)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%hhd"}},
        {"UpperF",
         [] { SuPrint(0, "%F", ref(kHalf)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%F"}},
        {"LetterN",
         [] { SuPrint(0, "%n", ref(kInt)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%n"}},
        {"LetterA",
         [] { SuPrint(0, "%a", ref(kHalf)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%a"}},
        {"IncompleteI64",
         [] { SuPrint(0, "%I6d", ref(kInt)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%I6d"}},
        {"LonePercentAtEnd",
         [] { SuPrint(0, "50%"); },
         {"50BAD FORMATTING (check format string)>>>%"}},
        {"FlagsAndWidthAtEnd",
         [] { SuPrint(0, "%-12"); },
         {"BAD FORMATTING (check format string)>>>%-12"}},
        {"SizeAtEnd", [] { SuPrint(0, "%5l"); }, {"BAD FORMATTING (check format string)>>>%5l"}},
        {"ZeroPrecisionOnZero",
         [] { SuPrint(0, "[%.0d]", ref(kZero)); },
         {"[BAD FORMATTING (check format string)>>>%.0d]"}},
        {"ZeroPrecisionOnText",
         [] { SuPrint(0, "[%.0s]", "abc"); },
         {"[BAD FORMATTING (check format string)>>>%.0s]"}},
        {"WideCharacterWithoutOrdinaryForm",
         [] { SuPrint(0, "%lc", ref(kWideNonAscii)); },
         {"BAD FORMATTING (check format string)>>>%lc"}},
        {"WideTextWithoutOrdinaryForm",
         [] { SuPrint(0, "%ls", kWideNonAsciiText); },
         {"BAD FORMATTING (check format string)>>>%ls"}},
        {"PrecisionTooLargeForBuffer",
         [] { SuPrint(0, "%.99999999999d", ref(kInt)); },
         {"BAD FORMATTING (check format string)>>>%.99999999999d"}},
        {"SpecificationOf64Characters",
         [] { SuPrint(0, ZeroFlagsSpec(64).c_str(), ref(kInt)); },
         {"BAD FORMATTING (check format string)>>>" + ZeroFlagsSpec(64)}},
        {"RestAfterFaultIsPlain",
         [] { SuPrint(0, "%q %% %d\\nnext %", ref(kInt)); },
         {"BAD FORMATTING (unrecognized type specifier)>>>%q %% %d", "next %"}},
        {"ValuesBeforeFaultStay",
         [] { SuPrint(0, "%d,%d,%y", ref(kInt), ref(kZero)); },
         {"42,0,BAD FORMATTING (unrecognized type specifier)>>>%y"}},
    }),
    CaseName{});

class SuPrintTest : public HostTest {
 protected:
  // A padded text of `length` characters holding `text`, as kernels keep their formats.
  static std::string Padded(const std::string& text, std::size_t length) {
    std::string padded = text;
    // Fills with blanks up to the length; a text longer than that would be cut instead.
    padded.resize(length, ' ');
    return padded;
  }
  // By-reference mode passes the code by address and has five value slots, all of them filled on
  // each call. The default points to 64 zero bits, so a slot that a case does not use can still be
  // read.
  static void PrintF(std::int64_t code, const std::string& format, const void* v1 = &kZero64,
                     const void* v2 = &kZero64, const void* v3 = &kZero64,
                     const void* v4 = &kZero64, const void* v5 = &kZero64) {
    // The format goes without a promise of a terminator; its length is the last argument, behind
    // the values.
    SuPrintF(&code, format.data(), v1, v2, v3, v4, v5, format.size());
  }
};

TEST_F(SuPrintTest, SixthConversionInByReferenceModeIsTooMany) {
  const double values[5] = {1, 2, 3, 4, 5};
  ::testing::internal::CaptureStdout();
  // Five slots allow five conversions. The sixth, "%f", is a fault, so it and the tail print as
  // plain text, while the backslash and n still start a new line.
  PrintF(-1, Padded("%g %g %g %g %g %f tail\\nend", 512), &values[0], &values[1], &values[2],
         &values[3], &values[4]);
  // The diagnostic goes to standard output even with a print handler bound; the handler gets the
  // fault text inside the message.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SuPrint() Bad format at line 691\n");
  EXPECT_EQ(
      printer_.events(),
      Message({"1 2 3 4 5 BAD FORMATTING (too many format specifiers)>>>%f tail", "end"}, -1));
}

TEST_F(SuPrintTest, ThreeTextsUseUpTheByReferenceCounter) {
  ::testing::internal::CaptureStdout();
  // A text uses up more of the counter than a number does: five "%g" fit, but after three "%s" the
  // fourth conversion is already too many. The texts themselves come from consecutive slots.
  PrintF(0, "%s%s%s|%d", "a", "b", "c", &kInt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SuPrint() Bad format at line 691\n");
  EXPECT_EQ(printer_.events(), Message({"abc|BAD FORMATTING (too many format specifiers)>>>%d"}));
}

TEST_F(SuPrintTest, CharacterInByReferenceModeSkipsTheNextSlot) {
  const std::int32_t second = 7;
  // The character takes the first slot and the second is passed over, so "%d" reads 7. Had the
  // slot not been skipped, the output would be "x-1".
  PrintF(0, "%c%d", &kLetter, &kMinusOne, &second);
  EXPECT_EQ(printer_.events(), Message({"x7"}));
}

TEST_F(SuPrintTest, ThreeCharactersUseUpTheByReferenceCounter) {
  ::testing::internal::CaptureStdout();
  // The characters come from slots 1, 3 and 5, with zeros in the skipped ones. "%%" prints a
  // percent sign and takes no slot, and the fourth character is refused.
  PrintF(0, "%c%c%c%%%c", &kLetter, &kZero64, &kLetter, &kZero64, &kLetter);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SuPrint() Bad format at line 691\n");
  EXPECT_EQ(printer_.events(), Message({"xxx%BAD FORMATTING (too many format specifiers)>>>%c"}));
}

TEST_F(SuPrintTest, OrdinaryModeCountsEachConversionOnce) {
  // Neither the limit of five nor the skipped slot applies here: eight conversions take eight
  // consecutive arguments.
  SuPrint(0, "%c%c%c%c%s%s%s%s", ref(kLetter), ref(kLetter), ref(kLetter), ref(kLetter), "a", "b",
          "c", "d");
  EXPECT_EQ(printer_.events(), Message({"xxxxabcd"}));
}

TEST_F(SuPrintTest, ByReferenceModeEndsWithTheMessage) {
  const double v = 1;
  PrintF(0, "%g", &v);
  // Six conversions would exceed the by-reference limit, so this passes only if the previous
  // message's mode has been dropped.
  SuPrint(0, "%g %g %g %g %g %g", ref(v), ref(v), ref(v), ref(v), ref(v), ref(v));
  EXPECT_EQ(printer_.lines(), (std::vector<std::string>{"1", "1 1 1 1 1 1"}));
}

TEST_F(SuPrintTest, ByReferenceFormatIsTrimmed) {
  const std::string text = "A kernel text of forty characters, here.";
  ASSERT_EQ(text.size(), 40u);
  // The 472 padding blanks must go before formatting. Left in, they would overflow the
  // 256-character line and produce further lines.
  PrintF(2, Padded(text, 512));
  EXPECT_EQ(printer_.events(), Message({text}, 2));
}

TEST_F(SuPrintTest, ByReferenceCodeIsTakenAs32Bits) {
  // The low 32 bits are all ones, which is -1 as a signed code; the handler must receive that.
  PrintF((std::int64_t{1} << 32) - 1, "x");
  EXPECT_EQ(printer_.events(), Message({"x"}, -1));
}

// A text argument in by-reference mode: only a text of exactly 40 characters, or one cut to
// 1023, loses its trailing blanks.
struct ByReferenceTextCase {
  const char* name;
  std::string text;
  std::string printed;
};

class ByReferenceText : public SuPrintTest,
                        public ::testing::WithParamInterface<ByReferenceTextCase> {};

TEST_P(ByReferenceText, IsTrimmedOnlyWhereDue) {
  const ByReferenceTextCase& c = GetParam();
  // Exactly sized, so a read past the terminator shows under the address sanitizer.
  auto text = std::make_unique<char[]>(c.text.size() + 1);
  // One byte more than the size, so the terminator comes along; without a precision the text is
  // read up to it.
  std::memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
  PrintF(0, "[%s]", text.get());
  std::string joined;
  // The long cases exceed one line and wrap, so the pieces are joined before comparing. Wrapping
  // loses no characters.
  for (const std::string& line : printer_.lines()) joined += line;
  EXPECT_EQ(joined, "[" + c.printed + "]");
}

// The lengths 39 and 41 pin down that 40 is a special case and not a threshold. The last text has
// 1032 characters: cut to 1023 it ends in three blanks, which are trimmed, leaving 1020 letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByReferenceText,
    ::testing::ValuesIn(std::vector<ByReferenceTextCase>{
        {"ShortKeepsBlanks", "ab   ", "ab   "},
        {"Of39KeepsBlanks", "ab" + std::string(37, ' '), "ab" + std::string(37, ' ')},
        {"Of40LosesBlanks", "ab" + std::string(38, ' '), "ab"},
        {"Of41KeepsBlanks", "ab" + std::string(39, ' '), "ab" + std::string(39, ' ')},
        {"Empty", "", ""},
        {"Of1022KeepsBlanks", std::string(1000, 'x') + std::string(22, ' '),
         std::string(1000, 'x') + std::string(22, ' ')},
        {"LongIsCutTo1023AndTrimmed", std::string(1020, 'x') + std::string(10, ' ') + "yy",
         std::string(1020, 'x')},
    }),
    CaseName{});

// A text argument in by-reference mode with a precision: no character beyond the precision's
// count is read, so a padded text of that length needs no terminator. Each text is exactly sized
// and unterminated, so a read past it shows under the address sanitizer.
struct UnterminatedTextCase {
  const char* name;
  const char* format;
  // Holds exactly as many characters as the precision allows, or one more in the case of precision
  // 0.
  std::string text;
  std::string printed;
};

class UnterminatedText : public SuPrintTest,
                         public ::testing::WithParamInterface<UnterminatedTextCase> {};

TEST_P(UnterminatedText, IsReadOnlyToThePrecision) {
  const UnterminatedTextCase& c = GetParam();
  // No room is added for a terminator, so the precision is the one thing that stops the read.
  auto text = std::make_unique<char[]>(c.text.size());
  std::memcpy(text.get(), c.text.data(), c.text.size());
  PrintF(0, c.format, text.get());
  EXPECT_EQ(printer_.events(), Message({c.printed}));
}

// The length after the precision's cut decides the trimming: 40 loses its blanks, 5 and 41 keep
// them. Precision 0 leaves no characters at all, and that is reported as a fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnterminatedText,
    ::testing::ValuesIn(std::vector<UnterminatedTextCase>{
        {"Of40LosesBlanks", "[%.40s]", "ab" + std::string(38, ' '), "[ab]"},
        {"Of40Whole", "[%.40s]", std::string(40, 'x'), "[" + std::string(40, 'x') + "]"},
        {"ShorterKeepsBlanks", "[%.5s]", "ab   ", "[ab   ]"},
        {"LongerKeepsBlanks", "[%.41s]", "ab" + std::string(39, ' '),
         "[ab" + std::string(39, ' ') + "]"},
        {"CutToNothingIsAFault", "[%.0s]", "a", "[BAD FORMATTING (check format string)>>>%.0s]"},
    }),
    CaseName{});

TEST_F(SuPrintTest, OrdinaryModeNeverTrimsTexts) {
  const std::string text = "ab" + std::string(38, ' ');
  // The text has the 40 characters that would be trimmed in by-reference mode, so its blanks show
  // that the rule does not reach ordinary calls.
  SuPrint(0, "[%s]", text.c_str());
  EXPECT_EQ(printer_.events(), Message({"[" + text + "]"}));
}

TEST_F(SuPrintTest, AmpersandLeavesLineOpenForNextMessage) {
  SuPrint(5, "abc%&");
  // The message ends without emitting its text: the handler gets the end code 5 first, and "abc"
  // waits in the thread's line.
  EXPECT_EQ(printer_.events(), std::vector<PrintEvent>{End(5)});
  SuPrint(6, "def");
  // The open text is emitted within the second message, so "abcdef" arrives under code 6.
  EXPECT_EQ(printer_.events(), (std::vector<PrintEvent>{End(5), Line("abcdef"), End(6)}));
}

TEST_F(SuPrintTest, EmptyMessageEmitsTheOpenLine) {
  SuPrint(0, "abc%&");
  // An empty message on an empty line emits one empty line. Here it closes the open "abc" instead
  // and adds no empty line after it.
  SuPrint(0, "");
  EXPECT_EQ(printer_.events(), (std::vector<PrintEvent>{End(0), Line("abc"), End(0)}));
}

TEST_F(SuPrintTest, NegativeCodeWithoutHandlerIsPrecededByError) {
  su55::testing::Bind(nullptr);
  ::testing::internal::CaptureStdout();
  // The prefix belongs to the message, not to the line: "second" has none. Codes 0 and 2 bring no
  // prefix at all.
  SuPrint(-1, "first\\nsecond");
  SuPrint(0, "plain");
  SuPrint(2, "warning");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: first\nsecond\nplain\nwarning\n");
}

TEST_F(SuPrintTest, ErrorPrefixComesBeforeAnOpenLine) {
  su55::testing::Bind(nullptr);
  ::testing::internal::CaptureStdout();
  // The prefix goes straight to the output, whereas "open " stays in the line. The second message
  // therefore writes its prefix before that text is emitted, which puts the two prefixes side by
  // side.
  SuPrint(-1, "open %&");
  SuPrint(-1, "closed");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: Error: open closed\n");
}

TEST_F(SuPrintTest, NoErrorPrefixWithHandler) {
  ::testing::internal::CaptureStdout();
  // With a handler the code itself reports the error, so nothing is written to standard output and
  // the text arrives without a prefix.
  SuPrint(-7, "x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(printer_.events(), Message({"x"}, -7));
}

TEST_F(SuPrintTest, NullAddressIsCaughtAsException) {
  ::testing::internal::CaptureStdout();
  // Reading through the null address ends the conversions. The text made so far, "v=", stays, then
  // comes the exception text and the rest of the format as written, so "%f" never uses its
  // argument.
  SuPrint(0, "v=%d %f\\nx", static_cast<const void*>(nullptr), ref(kHalf));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SuPrint() Exception caught at line 680\n");
  EXPECT_EQ(printer_.events(), Message({"v=Exception in SuPrint()%d %f", "x"}));
}

// Without a handler, a diagnostic follows the lines made before it on standard output, the
// "Error: " prefix first.
TEST_F(SuPrintTest, DiagnosticFollowsEarlierLinesWithoutHandler) {
  su55::testing::Bind(nullptr);
  ::testing::internal::CaptureStdout();
  // "one" is already a finished line when the conversion fails, but "two " is still in the open
  // line. The diagnostic therefore lands between them in the output.
  SuPrint(-1, "one\\ntwo %d\\nthree", static_cast<const void*>(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: one\nSuPrint() Exception caught at line 680\ntwo Exception in SuPrint()%d\n"
            "three\n");
}

// Messages of several threads at once, some longer than a message keeps before it delivers:
// each arrives whole, its lines in order and its end right after them.
TEST(SuPrintThreads, EveryMessageArrivesWhole) {
  struct Received {
    // Recorded with each event because the end code alone could not show a foreign line inside a
    // message.
    std::thread::id thread;
    PrintEvent event;
  };
  class SharedRecorder final : public PrintHandler {
   public:
    std::int32_t PrintLine(const char* line) override {
      // The lock covers a single call and keeps the vector consistent. It does not hold a message
      // together; that is what the checks below establish.
      const std::lock_guard lock(mutex_);
      received.push_back({std::this_thread::get_id(), Line(line)});
      return 0;
    }
    std::int32_t EndMessage(std::int32_t code) override {
      const std::lock_guard lock(mutex_);
      received.push_back({std::this_thread::get_id(), End(code)});
      return 0;
    }
    // Read without the lock further down, which is fine once all threads have been joined.
    std::vector<Received> received;

   private:
    std::mutex mutex_;
  };
  SharedRecorder recorder;
  su55::testing::Bind(&recorder);

  constexpr int kThreads = 6;
  constexpr int kMessages = 40;
  // Message m of thread t: m % 4 * 20 + 1 lines of 60 characters, up to about 5000 characters.
  const auto lines_of = [](int t, int m) {
    std::vector<std::string> lines;
    // Gives 1, 21, 41 or 61 lines in turn, so short and long messages of different threads meet.
    for (int i = 0; i < m % 4 * 20 + 1; ++i) {
      std::string line = "thread " + std::to_string(t) + " message " + std::to_string(m) +
                         " line " + std::to_string(i) + " ";
      // Dots fill the line to 60 characters, well under the 256 at which it would wrap. The text
      // before them must not exceed 60, or the unsigned subtraction would wrap round; the longest
      // here has 28.
      lines.push_back(line + std::string(60 - line.size(), '.'));
    }
    return lines;
  };
  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated meanwhile.
  std::vector<std::thread::id> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the other
    // captures outlive the threads, which are joined in this function.
    threads.emplace_back([&, t] {
      ids[t] = std::this_thread::get_id();
      for (int m = 0; m < kMessages; ++m) {
        std::string format;
        // Each line ends in a line feed, so the message closes on an empty line and adds no
        // further one. The text serves as the format itself, which works because it holds no
        // percent sign or backslash.
        for (const std::string& line : lines_of(t, m)) format += line + "\n";
        SuPrint(t, format.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The recorder is a local, so it is unbound before the checks, which may leave the function
  // early on a failure.
  su55::testing::Bind(nullptr);

  // For each thread, the number of the message that must arrive next; this checks the order within
  // a thread, while the order between threads is left open.
  std::vector<int> next(kThreads, 0);
  std::size_t at = 0;
  while (at < recorder.received.size()) {
    const std::thread::id thread = recorder.received[at].thread;
    // An id that is not in the list yields kThreads, which the next check stops before it is used
    // as an index.
    const int t = static_cast<int>(std::find(ids.begin(), ids.end(), thread) - ids.begin());
    ASSERT_LT(t, kThreads);
    ASSERT_LT(next[t], kMessages);
    std::vector<PrintEvent> expected;
    for (const std::string& line : lines_of(t, next[t])) expected.push_back(Line(line));
    expected.push_back(End(t));
    // From the first event on, all lines of the message and its end must follow without a gap and
    // from the same thread.
    for (const PrintEvent& e : expected) {
      ASSERT_LT(at, recorder.received.size());
      ASSERT_EQ(recorder.received[at].thread, thread) << "another thread's event inside a message";
      ASSERT_EQ(recorder.received[at].event, e);
      ++at;
    }
    ++next[t];
  }
  // Catches messages that never arrived, which the walk above would not notice at the end of the
  // list.
  EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}

TEST_F(SuPrintTest, AddressPrintsInPlatformForm) {
  // The address itself is the value printed, so it is passed directly. Its form differs between
  // platforms, so just the length and the absence of a fault are checked.
  SuPrint(0, "[%p]", &kInt);
  ASSERT_EQ(printer_.lines().size(), 1u);
  const std::string line = printer_.lines()[0];
  EXPECT_GT(line.size(), 2u);
  EXPECT_EQ(line.find("BAD FORMATTING"), std::string::npos);
}

TEST_F(SuPrintTest, LongMessageWrapsAtBlanks) {
  std::string format;
  for (int i = 0; i < 60; ++i) format += "value %d; ";
  const std::int32_t v = 12345;
  // Each piece of the format has 10 characters, so 90 of them hold nine conversions, matching the
  // nine arguments. The result has 9 times 13, or 117 characters, and fits one line.
  SuPrint(0, format.substr(0, 10 * 9).c_str(), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v),
          ref(v), ref(v), ref(v));
  std::string text;
  for (int i = 0; i < 9; ++i) text += "value 12345; ";
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{text});
  printer_.clear();
  // Forty conversions overflow the line; it wraps at a blank, which begins the next line.
  std::string long_format;
  for (int i = 0; i < 40; ++i) long_format += "v%d ";
  SuPrint(0, long_format.c_str(), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v),
          ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v),
          ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v),
          ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v), ref(v));
  ASSERT_EQ(printer_.lines().size(), 2u);
  // Each "v12345 " has 7 characters, 280 in all, with blanks at positions 6, 13 and so on. The
  // last blank among the first 256 characters is at 251, so 251 characters go out and the other 29
  // start the next line with that blank.
  EXPECT_EQ(printer_.lines()[0].size(), 251u);
  EXPECT_EQ(printer_.lines()[1][0], ' ');
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "v12345 ";
  EXPECT_EQ(printer_.lines()[0] + printer_.lines()[1], expected);
}

// Parsing on its own: the specification as written, the width estimate and the size letter.
struct SpecCase {
  const char* format;  // after the percent sign
  const char* text;
  // The written width, or 40 when the specification gives none.
  std::int32_t width_estimate;
  // 0 without a size letter; I64 is reduced to its first letter.
  char size;
  // 0 when the format ends before a conversion character.
  char conversion;
};

TEST(ParseFormatSpec, YieldsTheSpecification) {
  const SpecCase cases[] = {
      {"d", "%d", 40, 0, 'd'},
      {"-+0 #12.5lf", "%-+0 #12.5lf", 12, 'l', 'f'},
      {"hx", "%hx", 40, 'h', 'x'},
      {"LG", "%LG", 40, 'L', 'G'},
      {"8I64u rest", "%8I64u", 8, 'I', 'u'},
      {"512s", "%512s", 512, 0, 's'},
      {"&", "%&", 40, 0, '&'},
      {"-7", "%-7", 7, 0, 0},
      {"", "%", 40, 0, 0},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string format = std::string("%") + c.format;
    // Parsing starts behind the percent sign and moves this pointer to the conversion character,
    // or to the terminator if there is none. It stops on that character, not after it.
    const char* position = format.c_str() + 1;
    su55::FormatSpec spec;
    // Null means no fault. A format that simply ends, such as "%-7", is no fault at this stage; it
    // shows as conversion 0.
    EXPECT_EQ(su55::ParseFormatSpec(position, spec), nullptr);
    // The specification as written: from the percent sign to the conversion character.
    const auto spec_end = static_cast<std::size_t>(position - format.c_str()) + (*position != '\0');
    // For "%8I64u rest" the pointer stops at index 5, and one more for the u gives the six
    // characters "%8I64u". For "%-7" it stops at the terminator, index 3, and nothing is added.
    EXPECT_EQ(format.substr(0, spec_end), c.text);
    EXPECT_EQ(spec.width_estimate, c.width_estimate);
    EXPECT_EQ(spec.size, c.size);
    EXPECT_EQ(spec.conversion, c.conversion);
    EXPECT_EQ(*position, c.conversion);
  }
}

}  // namespace
