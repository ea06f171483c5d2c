// The emitter's encodings and displacements, and the object layout.
#include "compiler/emitter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "compiler/driver.h"
#include "compiler/instructions.h"

namespace txl::compiler {
namespace {

std::vector<std::uint16_t> words(const Compiler& c) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i + 1 < c.code_position; i += 2) {
    out.push_back(static_cast<std::uint16_t>(c.code[i] << 8 | c.code[i + 1]));
  }
  return out;
}

struct Emitter : testing::Test {
  std::ostringstream out;
  std::ostringstream listing;
  Compiler c{out};
  void SetUp() override { c.listing = &listing; }
  void pad_to(std::uint32_t position) {
    while (c.code_position < position) emit_word(c, 0x4E71);
  }
};

TEST_F(Emitter, BranchBackIsShortBelow127Bytes) {
  struct {
    std::uint32_t distance;
    std::vector<std::uint16_t> branch;
    const char* listed;
  } cases[] = {
      {126, {0x6080}, "\tbra.b\tL00007\n"},
      {128, {0x6000, 0xFF7E}, "\tbra.w\tL00007\n"},
  };
  for (const auto& k : cases) {
    c.code_position = 0;
    listing.str("");
    pad_to(k.distance);
    emit_branch_back(c, encode::bcc_word(encode::kBra), 0, 7);
    const std::vector<std::uint16_t> all = words(c);
    const std::vector<std::uint16_t> tail(all.begin() + k.distance / 2, all.end());
    EXPECT_EQ(tail, k.branch) << k.distance;
    EXPECT_TRUE(listing.str().ends_with(k.listed)) << listing.str();
  }
  // A beq two bytes after its target: the short form, displacement -4.
  c.code_position = 0;
  pad_to(2);
  emit_branch_back(c, encode::bcc_word(encode::kBeq), 0, 1, "loop");
  EXPECT_EQ(words(c).back(), 0x67FC);
  EXPECT_TRUE(listing.str().ends_with("\tbeq.b\tL00001\t;loop\n"));
}

TEST_F(Emitter, ForwardBranchPatchedRelativeToItsPlaceholder) {
  const ForwardBranch p = emit_forward_branch(c, encode::bcc_word(encode::kBra), "\tbra.w\tL%05u\n", 3u);
  emit_word(c, 0x4E71);
  patch_displacement(c, p);
  EXPECT_EQ(words(c), (std::vector<std::uint16_t>{0x6000, 0x0004, 0x4E71}));
  patch_displacement(c, p, 2);
  EXPECT_EQ(words(c)[1], 0x0006);
  EXPECT_EQ(listing.str(), "\tbra.w\tL00003\n");
}

TEST_F(Emitter, ShortBranchesLandWhereTheirLabelIsListed) {
  // Two branches to one label, and one never emitted: both patched from the
  // word after their own opcode, the empty one passed over.
  const ShortBranch first = emit_short_branch(c, encode::kBeq, "\tbeq.b\tL%05u\n", 4u);
  emit_word(c, 0x4E71);
  const ShortBranch second = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", 4u);
  emit_word(c, 0x4E71);
  const std::uint32_t target = place_label(c, 4, {first, ShortBranch{}, second});
  emitf(c, {encode::kRts}, "\trts\n");
  EXPECT_EQ(target, 8u);
  EXPECT_EQ(words(c), (std::vector<std::uint16_t>{0x6706, 0x4E71, 0x6002, 0x4E71, 0x4E75}));
  EXPECT_EQ(listing.str(), "\tbeq.b\tL00004\n\tbra.b\tL00004\nL00004:\trts\n");
  EXPECT_EQ(c.error_count, 0);
}

TEST_F(Emitter, ShortBranchOutOfItsReachIsAnInternalError) {
  c.settings.source_name = "p.txl";
  c.token_line = 3;
  struct {
    std::uint32_t gap;  // bytes between the branch and its label
    std::uint16_t word;
    const char* reported;
  } cases[] = {
      {126, 0x607E, ""},
      {0, 0x6000, "p.txl(3) : error 90 Compiler internal check failed. Contact factory\n"},
      {128, 0x6080, "p.txl(3) : error 90 Compiler internal check failed. Contact factory\n"},
  };
  for (const auto& k : cases) {
    c.code_position = 0;
    out.str("");
    const ShortBranch b = emit_short_branch(c, encode::kBra, "\tbra.b\tL%05u\n", 1u);
    pad_to(2 + k.gap);
    place_label(c, 1, {b});
    EXPECT_EQ(words(c)[0], k.word) << k.gap;
    EXPECT_EQ(out.str(), k.reported) << k.gap;
  }
}

TEST_F(Emitter, DbfCountsBackToItsTarget) {
  pad_to(4);
  emit_dbf(c, 2, 0, 9, "again");
  EXPECT_EQ(words(c)[2], encode::dbf(2));
  EXPECT_EQ(words(c)[3], 0xFFFA);  // from the displacement word at 6 back to 0
  EXPECT_EQ(listing.str(), "\tdbf\td2,L00009\t;again\n");
}

TEST_F(Emitter, DisplacementOutsideASignedWordIsAnErrorOnTheGivenLine) {
  c.settings.source_name = "p.txl";
  struct {
    std::int64_t distance;
    std::uint16_t written;
    const char* reported;
  } cases[] = {
      {32767, 0x7FFF, ""},
      {-32768, 0x8000, ""},
      {32768, 0x8000, "p.txl(12) : error 101 Branch distance out of range -32768..32767\n"},
      {-32769, 0x7FFF, "p.txl(12) : error 101 Branch distance out of range -32768..32767\n"},
      {65536 + 4, 0x0004, "p.txl(12) : error 101 Branch distance out of range -32768..32767\n"},
  };
  for (const auto& k : cases) {
    out.str("");
    c.error_count = 0;
    c.code_position = 0;
    emit_word(c, 0);
    put_displacement(c, 0, k.distance, 12);
    EXPECT_EQ(words(c)[0], k.written) << k.distance;
    EXPECT_EQ(out.str(), k.reported) << k.distance;
    EXPECT_EQ(c.error_count, *k.reported == '\0' ? 0 : 1) << k.distance;
  }
}

TEST_F(Emitter, FirmwareCallIsFramedInTheListing) {
  emit_jsr(c, runtime::kWait);
  EXPECT_EQ(words(c), (std::vector<std::uint16_t>{0x4EB8, 0x022A}));
  EXPECT_EQ(listing.str(), "\t.opt\tnopc\n\tjsr\tWAIT\n\t.opt\tpcf\n");
}

TEST_F(Emitter, LineMarkerOncePerLineAndNotWithN) {
  c.token_line = 4;
  emit_line_marker(c);
  emit_line_marker(c, 2);
  EXPECT_EQ(words(c), (std::vector<std::uint16_t>{0x3B7C, 4, 0x008E}));
  EXPECT_EQ(listing.str(), "\tmove.w\t#4,LINE(a5)\nL00002:\n");
  c.token_line = 5;
  c.settings.no_line_numbers = true;
  emit_line_marker(c);
  EXPECT_EQ(c.code_position, 6u);
}

TEST_F(Emitter, OversizeLineRecordsWordsPast9998Bytes) {
  c.token_line = 3;
  pad_to(9998);
  EXPECT_EQ(c.oversize_line, 0);
  c.token_line = 8;
  emit_word(c, 0x4E71);
  EXPECT_EQ(c.oversize_line, 8);
}

TEST_F(Emitter, LabelsTakeTheLowestFreeSlot) {
  EXPECT_EQ(lookup_label(c, "A", false), 0);
  EXPECT_EQ(lookup_label(c, "B", true), 1);
  EXPECT_EQ(lookup_label(c, "A", true), 0);
  EXPECT_TRUE(c.label_table[0]->defined);
  c.label_table[0].reset();
  EXPECT_EQ(lookup_label(c, "C", false), 0);
  for (int i = 2; i < 100; ++i) lookup_label(c, std::string("L").append(std::to_string(i)), false);
  EXPECT_EQ(lookup_label(c, "FULL", false), -1);
  emit_word(c, 0x6000);
  add_label_fixup(c, 1);
  EXPECT_EQ(c.label_table[1]->fixups, (std::vector<LabelRecord::Fixup>{{2, 1}}));
  EXPECT_TRUE(c.label_table[1]->reached);
}

TEST(Object, WordsLowByteFirstThenCheckWordHighByteFirst) {
  const std::vector<std::uint8_t> image{0x4E, 0xB8, 0x02, 0x30};
  EXPECT_EQ(make_object(image), (std::vector<std::uint8_t>{0xB8, 0x4E, 0x30, 0x02, 0x5D, 0x96}));
}

}  // namespace
}  // namespace txl::compiler
