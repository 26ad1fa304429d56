// The numbered properties, pointer properties and binding marks of a
// surface object.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "layer/context/ctx_hw3d.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"
#include "tests/layer/context/context_fixture.h"

namespace {

// The ids by access, as the surface's users rely on them.
const ULONG kReadWrite[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                            25, 26, 27, 28, 29, 30, 31, 32, 35, 41, 44, 51, 54, 55, 56, 57, 69, 70, 75, 76, 77, 79};
// An id found in none of the three lists is expected to have no access at all.
const ULONG kReadOnly[] = {48, 50, 53, 65, 74, 80, 81, 82};
const ULONG kWriteOnly[] = {33, 49, 67, 78};
// Bit-field ids and the bits they keep.
const std::map<ULONG, ULONG> kFieldMask = {{23, 0xFF}, {41, 0x7}, {75, 0x1}, {77, 0x1}};

// A surface with its shadow record attached, for the properties stored there. The pointer leads to
// the object's own member, so a copy would still use the record of the original.
struct Shadowed {
    SurfaceObject s{};
    SurfaceShadowRecord shadow{};
    Shadowed() { s.shadow_record = &shadow; }
};

// Works out the expected access from the lists alone, independently of the table being tested. The
// lists share no id, so the order of the searches does not matter.
SurfParamAccess Expected(ULONG id) {
    for (ULONG i : kReadWrite)
        if (i == id) return kSurfParamReadWrite;
    for (ULONG i : kReadOnly)
        if (i == id) return kSurfParamRead;
    for (ULONG i : kWriteOnly)
        if (i == id) return kSurfParamWrite;
    return kSurfParamNone;
}

// The bytes a lock makes readable are the surface's byte size, or its
// system copy's: the shadow word (property 19) says nothing of them.
TEST(SurfaceParams, TheDataSizeIsTheByteSizeNotTheShadowWord) {
    Shadowed v;
    v.s.size_bytes = 64;
    // Property 19 lives in the shadow record, so it needs the attached record to be stored at all.
    SetSurfaceParam(&v.s, 19, 4096);
    EXPECT_EQ(SurfaceDataSize(&v.s), 64u);
    ULONG copy[8] = {};
    // Once a system copy is set its own size counts: 8 words are 32 bytes, although the surface
    // still says 64.
    v.s.sys_copy = copy;
    v.s.sys_copy_size = sizeof copy;
    EXPECT_EQ(SurfaceDataSize(&v.s), sizeof copy);
    EXPECT_EQ(SurfaceDataSize(nullptr), 0u);
}

// Runs past 82, the highest id in the lists, so the ids after the end of the table are covered as
// well.
TEST(SurfaceParams, AccessOfEveryId) {
    for (ULONG id = 0; id < 90; ++id) EXPECT_EQ(SurfaceParamAccess(id), Expected(id)) << id;
}

// Distinct values written to every writable id read back unchanged (or
// masked to their bit field): no two ids share a word by mistake.
TEST(SurfaceParams, ReadWriteIdsKeepTheirOwnValues) {
    Shadowed x;
    // All ids are written before the first is read. If two shared a word, the later write would
    // show up in the earlier id. Each byte of the value is the id itself: 23 becomes 0x17171717,
    // which its mask cuts to 0x17.
    for (ULONG id : kReadWrite) SetSurfaceParam(&x.s, id, 0x01010101u * id);
    for (ULONG id : kReadWrite) {
        const auto m = kFieldMask.find(id);
        const ULONG mask = m == kFieldMask.end() ? 0xFFFFFFFFu : m->second;
        EXPECT_EQ(GetSurfaceParam(&x.s, id), (0x01010101u * id) & mask) << id;
    }
}

TEST(SurfaceParams, BitFieldsChangeOnlyTheirBits) {
    SurfaceObject s{};
    // Starting from all ones makes a neighbouring bit show when it is cleared by mistake.
    s.layout_bits = 0xFFFFFFFF;
    s.layout_bits2 = 0xFFFFFFFF;
    SetSurfaceParam(&s, 41, 9);  // three bits: 9 stores 1
    EXPECT_EQ(GetSurfaceParam(&s, 41), 1u);
    // 9 is binary 1001 and its low three bits are 001, so the two upper bits of the field, 6 in
    // the field's own position, are cleared and nothing else changes.
    EXPECT_EQ(s.layout_bits, ~(6u << kSurfLayoutDimShift));
    SetSurfaceParam(&s, 77, 2);  // bit 0 of the value only
    EXPECT_EQ(GetSurfaceParam(&s, 77), 0u);
    EXPECT_EQ(s.layout_bits, ~(6u << kSurfLayoutDimShift) & ~kSurfLayoutBit19);
    // Bit 0 of this value is 0, so the one bit kept in layout_bits2 is cleared while the other 31
    // stay set.
    SetSurfaceParam(&s, 75, 0xFFFFFFFE);
    EXPECT_EQ(s.layout_bits2, 0xFFFFFFFEu);
    // Of 0x1234 just 0x34 is kept. It goes to bits 8 to 15 of layout_bits, the byte that the mask
    // in the last check leaves out.
    SetSurfaceParam(&s, 23, 0x1234);
    EXPECT_EQ(GetSurfaceParam(&s, 23), 0x34u);
    EXPECT_EQ(GetSurfaceLayoutByte(&s), 0x34u);
    // Outside that byte the word must still be what the writes to 41 and 77 left.
    EXPECT_EQ(s.layout_bits & 0xFFFF00FFu, ~(6u << kSurfLayoutDimShift) & ~kSurfLayoutBit19 & 0xFFFF00FFu);
}

TEST(SurfaceParams, ReadOnlyIdsIgnoreWrites) {
    SurfaceObject s{};
    // The fields are filled directly, as the property setter refuses these ids. The two flags are
    // read back as 1, not as their masks.
    s.layout_bits = kSurfLayoutBit17 | kSurfLayoutBit26;
    s.param50_word = 50;
    s.sys_copy_size = 65;
    s.tiles_per_row = 74;
    s.size_bytes = 80;
    s.rect_block[1] = 81;
    s.rect_block[2] = 82;
    // The numeric fields hold their own id as value, so a getter that reads the wrong field gives
    // itself away.
    const std::map<ULONG, ULONG> want = {{48, 1}, {50, 50}, {53, 1}, {65, 65}, {74, 74}, {80, 80}, {81, 81}, {82, 82}};
    for (const auto& [id, v] : want) {
        // Writes 0, which differs from each expected value, so a write that got through would be
        // seen.
        SetSurfaceParam(&s, id, 0);
        EXPECT_EQ(GetSurfaceParam(&s, id), v) << id;
    }
}

TEST(SurfaceParams, WriteOnlyIdsStoreButReadZero) {
    Shadowed x;
    // 0x100 plus the id gives each property a different value, which lets the fields below be
    // matched to the id that wrote them.
    for (ULONG id : kWriteOnly) SetSurfaceParam(&x.s, id, 0x100 + id);
    for (ULONG id : kWriteOnly) EXPECT_EQ(GetSurfaceParam(&x.s, id), 0u) << id;
    EXPECT_EQ(x.shadow.word[0], 0x100u + 33);
    EXPECT_EQ(x.s.param49_word, 0x100u + 49);
    EXPECT_EQ(x.s.sys_copy_kind, 0x100u + 67);
    // Property 35 was not written in this test, so its value can only have come through 78.
    EXPECT_EQ(GetSurfaceParam(&x.s, 35), 0x100u + 78);  // 78 writes the format code, like 35
}

TEST(SurfaceParams, IdsOutsideTheTableAndShadowWordsWithoutARecord) {
    SurfaceObject s{};
    // A snapshot for the byte comparison at the end, which catches a stray write to fields that no
    // property reads back.
    const SurfaceObject before = s;
    for (ULONG id : {0u, 11u, 14u, 24u, 34u, 83u, 84u, 1000u}) {
        SetSurfaceParam(&s, id, 0xFFFFFFFF);
        EXPECT_EQ(GetSurfaceParam(&s, id), 0u) << id;
    }
    // These properties live in the shadow record. Without one, a write is dropped and a read gives
    // 0, and the missing pointer is not followed.
    for (ULONG id : {19u, 20u, 21u, 25u, 26u, 30u, 31u, 32u, 33u}) {
        SetSurfaceParam(&s, id, 0xFFFFFFFF);
        EXPECT_EQ(GetSurfaceParam(&s, id), 0u) << id;
    }
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(GetSurfaceParam(nullptr, 1), 0u);
    // A null surface is accepted by the setter too; the call just has to return.
    SetSurfaceParam(nullptr, 1, 1);
}

TEST(SurfacePointers, GetAndSet) {
    SurfaceObject s{}, parent{}, child{}, companion{}, head{};
    s.parent = &parent;
    s.child = &child;
    // The record pointer leads into the surface itself, so ids 52 and 83 must return an address
    // inside s.
    s.allocation_record = &s.allocation_block;
    s.link_param72 = &head;
    EXPECT_EQ(GetSurfacePointer(&s, 36), &parent);
    EXPECT_EQ(GetSurfacePointer(&s, 37), &child);
    // Ids 37 and 71 are two names for the same child pointer.
    EXPECT_EQ(GetSurfacePointer(&s, 71), &child);
    EXPECT_EQ(GetSurfacePointer(&s, 52), &s.allocation_block);
    EXPECT_EQ(GetSurfacePointer(&s, 83), &s.allocation_block);
    EXPECT_EQ(GetSurfacePointer(&s, 64), s.embedded_block2);
    EXPECT_EQ(GetSurfacePointer(&s, 34), s.rect_block);
    EXPECT_EQ(GetSurfacePointer(&s, 72), &head);

    // Get-only ids ignore a set; settable ones store.
    for (ULONG id : {36u, 37u, 52u, 64u, 71u, 72u, 73u, 83u}) SetSurfacePointer(&s, id, &companion);
    // The loop tried to put companion in each of these places, so the old values show that the
    // writes were ignored.
    EXPECT_EQ(s.parent, &parent);
    EXPECT_EQ(s.child, &child);
    EXPECT_EQ(s.link_param73, nullptr);
    // The settable ids get pointers that differ from what the neighbouring fields hold, so a store
    // in the wrong field would be noticed.
    SetSurfacePointer(&s, 39, &companion);
    SetSurfacePointer(&s, 40, &head);
    SetSurfacePointer(&s, 38, &child);
    SetSurfacePointer(&s, 66, &parent);
    SetSurfacePointer(&s, 68, &head);
    EXPECT_EQ(s.companion, &companion);
    EXPECT_EQ(GetSurfacePointer(&s, 40), &head);
    EXPECT_EQ(GetSurfacePointer(&s, 38), &child);
    EXPECT_EQ(GetSurfacePointer(&s, 66), &parent);
    EXPECT_EQ(GetSurfacePointer(&s, 68), &head);

    // 34 is read only: nothing is copied from the address, whose size is unknown.
    s.rect_block[1] = 2;
    s.rect_block[2] = 3;
    // A single word on the stack: a setter that copied a whole rectangle from this address would
    // read past it.
    const ULONG word = 9;
    SetSurfacePointer(&s, 34, const_cast<ULONG*>(&word));
    EXPECT_EQ(s.rect_block[0], 0u);
    EXPECT_EQ(GetSurfaceParam(&s, 81), 2u);
    EXPECT_EQ(GetSurfaceParam(&s, 82), 3u);

    // Id 35 is a valid number property but no pointer, and 84 lies past the last pointer id; both
    // give null.
    for (ULONG id : {0u, 1u, 35u, 84u}) EXPECT_EQ(GetSurfacePointer(&s, id), nullptr) << id;
}

TEST(SurfacePointers, SubAllocationBlockOnlyWhileInUse) {
    SurfaceObject s{};
    int block = 0;
    SetSurfacePointer(&s, 43, &block);  // no record: nothing stored
    EXPECT_EQ(GetSurfacePointer(&s, 43), nullptr);
    SurfaceSubAllocation sub{};
    s.sub_allocation = &sub;
    SetSurfacePointer(&s, 43, &block);
    // The store goes through even while the record is not in use; it is the getter that holds the
    // pointer back until in_use is set.
    EXPECT_EQ(sub.block, &block);
    EXPECT_EQ(GetSurfacePointer(&s, 43), nullptr);  // not in use
    sub.in_use = 1;
    EXPECT_EQ(GetSurfacePointer(&s, 43), &block);
}

TEST(SurfaceAccessors, ChainsShadowsAndBlocks) {
    SurfaceObject tex{}, next{}, attached{}, parent{};
    tex.kind_flags = kSurfKindTexture;
    tex.next = &next;
    tex.attached = &attached;
    EXPECT_EQ(GetNextSurfaceInChain(&tex), &next);
    // The kind decides which link is followed: a texture goes along next, and this render target
    // goes along attached, although both links are set.
    tex.kind_flags = kSurfKindRenderTarget;
    EXPECT_EQ(GetNextSurfaceInChain(&tex), &attached);

    // A surface without a parent gives null; with one, the answer is the parent's data and not its
    // own.
    EXPECT_EQ(GetParentDataPointer(&tex), nullptr);
    int pixels = 0;
    parent.data = &pixels;
    tex.parent = &parent;
    EXPECT_EQ(GetParentDataPointer(&tex), &pixels);

    EXPECT_EQ(GetShadowPointer(&tex), nullptr);
    // last_lock_flags is a field of the surface, yet it is written only when a shadow record is
    // attached.
    SetSurfaceLockFlagsIfShadowed(&tex, 7);
    EXPECT_EQ(tex.last_lock_flags, 0u);
    SetShadowFlags(&tex, 1);  // dropped
    SurfaceShadowRecord shadow{};
    shadow.shadow_copy = &pixels;
    tex.shadow_record = &shadow;
    EXPECT_EQ(GetShadowPointer(&tex), &pixels);
    SetSurfaceLockFlagsIfShadowed(&tex, 7);
    EXPECT_EQ(tex.last_lock_flags, 7u);
    SetShadowWord0(&tex, 10);
    SetShadowWord1(&tex, 11);
    SetShadowWord3(&tex, 13);
    SetShadowWord4(&tex, 14);
    SetShadowFlags(&tex, 15);
    SetShadowWord6(&tex, 16);
    SetShadowWord12(&tex, 22);
    SetShadowFlags2(&tex, 23);
    // Each setter was given 10 plus its word index, so the array shows directly where the values
    // landed: 13 in word 3, 22 in word 12. Words without a call stay 0.
    const ULONG want[15] = {10, 11, 0, 13, 14, 15, 16, 0, 0, 0, 0, 0, 22, 23, 0};
    EXPECT_EQ(std::memcmp(shadow.word, want, sizeof want), 0);
    EXPECT_EQ(GetShadowWord0(&tex), 10u);
    EXPECT_EQ(GetShadowWord12(&tex), 22u);
    EXPECT_EQ(GetSurfaceParam(&tex, 25), 15u);  // the same words through the properties
    EXPECT_EQ(GetSurfaceParam(&tex, 30), 11u);

    // Description block and its tail: copies never pass their size.
    SurfaceObject other{};
    const ULONG desc[4] = {0x200, 2, 3, 4};
    // A size of 100 is far more than the four words behind desc, so the copy has to be cut to the
    // size of the block, which is three words.
    SetSurfaceDesc(&tex, desc, 100);
    SetSurfaceDescTail(&tex, desc + 3, 100);
    ULONG out[3] = {};
    EXPECT_EQ(GetSurfaceDesc(&tex, out), out);
    EXPECT_EQ(std::memcmp(out, desc, sizeof out), 0);
    EXPECT_EQ(GetSurfaceDescTail(&tex), 4u);
    // The slot words stay 0, so neither oversized copy reached them.
    EXPECT_EQ(tex.slot_words[0], 0u);
    CopySurfaceDesc(&other, &tex);
    // The tail is kept apart from the block and needs its own call; copying the block alone would
    // leave it behind.
    CopySurfaceDescTail(&other, &tex);
    EXPECT_EQ(other.desc_block[0], 0x200u);
    EXPECT_EQ(other.desc_tail, 4u);

    SetSurfaceSlotValue(&tex, 15, 9);
    SetSurfaceSlotValue(&tex, 16, 9);  // beyond the sixteen: ignored
    EXPECT_EQ(GetSurfaceSlotValue(&tex, 15), 9u);
    EXPECT_EQ(GetSurfaceSlotValue(&tex, 16), 0u);

    SurfacePalette palette{};
    palette.entry[255] = 0xABCDEF;
    // Without a palette each entry reads as 0, even for a valid index.
    EXPECT_EQ(GetSurfacePaletteEntry(&tex, 255), 0u);
    tex.palette = &palette;
    EXPECT_EQ(GetSurfacePaletteEntry(&tex, 255), 0xABCDEFu);
    // Index 255 is the last of the 256 entries. At 4 bytes each they make the 1024 bytes expected
    // below.
    EXPECT_EQ(GetSurfacePaletteEntry(&tex, 256), 0u);
    EXPECT_EQ(GetPaletteEntryBytes(), 1024u);

    // Bit 0 of the value decides: 3 marks the content valid, and 2 clears the mark again.
    SetSurfaceContentValid(&tex, 3);
    EXPECT_EQ(IsSurfaceContentValid(&tex), 1u);
    EXPECT_EQ(GetSurfaceThirdWord(&tex), kSurfStateContentValid);
    SetSurfaceContentValid(&tex, 2);
    EXPECT_EQ(IsSurfaceContentValid(&tex), 0u);
    // 3 sets the single flag and does not spill into the next bit.
    SetSurfaceLayoutFlag(&tex, 3);
    EXPECT_EQ(tex.layout_bits, kSurfLayoutFlag20);
    SetSurfaceLayoutFlag(&tex, 0);
    EXPECT_EQ(tex.layout_bits, 0u);

    // The copy is byte for byte, links and palette pointer included, so afterwards both objects
    // refer to the same neighbours.
    CopySurfaceObject(&other, &tex);
    EXPECT_EQ(std::memcmp(&other, &tex, sizeof tex), 0);
}

// ---- binding marks ----

void EmitA(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}
// The emitters do nothing, since these tests examine the pending lists and emit no state. There
// are two of them so that the two dirty ids have different entries in the table.
void EmitB(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}

// Binds surfaces to the samplers and streams of a real 3D context and reads its dirty lists to see
// what MarkSurfaceBindingsDirty queued. hw_ is borrowed from ctx_ and goes with it.
class BindingMarks : public ctxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        layer_stubs::Dirty().entry[kDirtyIdSamplerTexture] = {EmitA, 3};
        layer_stubs::Dirty().entry[kDirtyIdStreamBuffer] = {EmitB, 4};
        ctx_ = Create();
        ASSERT_NE(ctx_, nullptr);
        hw_ = ctx_->current_3d;
        // Groups are numbered after both table entries are in place. Pending and Bits find an id's
        // list through state_group, so they depend on this step.
        CtxNumberDirtyGroups(hw_);
    }
    void TearDown() override {
        CtxDestroy(&ctx_);
        ContextTest::TearDown();
    }
    // How often `id` stands in its group's pending list.
    int Pending(ULONG id) {
        const Hw3DDirtyList& list = hw_->dirty_list[hw_->state_group[id]];
        int n = 0;
        // Counts each occurrence and does not stop at the first, so an id queued twice gives 2.
        for (ULONG i = 0; i < list.count; ++i) n += list.ids[i] == id;
        return n;
    }
    // Returns the word of slot bits kept for the id, in which bit n stands for slot n. The
    // remainder brings the stored index into the range of the list.
    ULONG Bits(ULONG id) {
        const Hw3DDirtyList& list = hw_->dirty_list[hw_->state_group[id]];
        return list.bit_words[list.word_index[id] % kHw3DDirtyListIds];
    }
    LayerContext* ctx_ = nullptr;
    Hw3DContext* hw_ = nullptr;
};

TEST_F(BindingMarks, ATextureOnTwoSamplersMarksBothBitsOnce) {
    SurfaceObject tex{}, other{};
    tex.kind_flags = kSurfKindTexture;
    hw_->sampler_texture[2] = &tex;
    hw_->sampler_texture[9] = &tex;
    hw_->sampler_texture[4] = &other;
    MarkSurfaceBindingsDirty(ctx_, &tex);
    // Samplers 2 and 9 give 0x004 | 0x200 = 0x204. Sampler 4 holds another texture, so its bit
    // stays clear.
    EXPECT_EQ(Bits(kDirtyIdSamplerTexture), (1u << 2) | (1u << 9));
    // Two bits but one entry: the id is queued once however many samplers hold the texture.
    EXPECT_EQ(Pending(kDirtyIdSamplerTexture), 1);
    EXPECT_EQ(Pending(kDirtyIdStreamBuffer), 0);
    EXPECT_TRUE(IsSurfaceDirty(&tex));
    EXPECT_EQ(hw_->state_changed, 1);
}

TEST_F(BindingMarks, AVertexBufferMarksTheStreamsOfTheDeclaration) {
    SurfaceObject vb{};
    vb.kind_flags = kSurfKindVertex;
    hw_->stream_buffer[3] = &vb;
    hw_->stream_buffer[5] = &vb;
    hw_->decl_stream_count = 1;
    hw_->decl_stream[0] = 1;  // the declaration reads stream 1 only
    MarkSurfaceBindingsDirty(ctx_, &vb);
    // The buffer is bound to streams 3 and 5, neither of which the declaration names, so nothing
    // is queued.
    EXPECT_EQ(Pending(kDirtyIdStreamBuffer), 0);
    hw_->decl_stream_count = 2;
    // Stream 5 is now in the declaration and also holds the buffer, which is enough for one entry.
    // Stream 3 is still not read.
    hw_->decl_stream[1] = 5;
    MarkSurfaceBindingsDirty(ctx_, &vb);
    EXPECT_EQ(Pending(kDirtyIdStreamBuffer), 1);
    EXPECT_EQ(Pending(kDirtyIdSamplerTexture), 0);
}

TEST_F(BindingMarks, WhatMarksOnlyTheChangedBit) {
    SurfaceObject vb{};
    vb.kind_flags = kSurfKindVertex;
    vb.kind_flags2 = kSurfKind2NoStreamMark;
    // The buffer is bound and a stream is declared, so the missing mark is due to the flag and not
    // to a missing binding.
    hw_->stream_buffer[0] = &vb;
    hw_->decl_stream_count = 1;
    MarkSurfaceBindingsDirty(ctx_, &vb);  // the second flag word turns stream marks off
    EXPECT_EQ(Pending(kDirtyIdStreamBuffer), 0);
    EXPECT_TRUE(IsSurfaceDirty(&vb));

    SurfaceObject tex{};
    tex.kind_flags = kSurfKindTexture;
    hw_->sampler_texture[0] = &tex;
    MarkSurfaceBindingsDirty(nullptr, &tex);  // no context
    EXPECT_TRUE(IsSurfaceDirty(&tex));
    EXPECT_EQ(Pending(kDirtyIdSamplerTexture), 0);
    // Keeps the 3D context's address while it is unlinked, so that it can be linked again at the
    // end.
    Hw3DContext* hw = hw_;
    CtxUnlinkHw3DContext(ctx_, hw);  // a context without a 3D context
    // The call without a context already set the changed bit; clearing it makes the next check
    // prove the second call.
    tex.dirty_state = 0;
    MarkSurfaceBindingsDirty(ctx_, &tex);
    EXPECT_TRUE(IsSurfaceDirty(&tex));
    EXPECT_EQ(Pending(kDirtyIdSamplerTexture), 0);
    // Linked and made current again, so that TearDown destroys the context together with its 3D
    // context.
    CtxLinkHw3DContext(ctx_, hw);
    CtxSetCurrentHw3DContext(ctx_, hw);
}

}  // namespace
