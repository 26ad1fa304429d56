// Register files of the table-driven front end: the used-register bits
// become bound entries before the walk, and handlers find, allocate and
// release hardware indices through requests. Every refusal answers file
// type 13 and index 1024.
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/shader/frontend/fe_front.h"

namespace {

// Entry counts of the files. The first three are made once with the object and reused; the texture
// file is made anew for each ps_1_x compile.
constexpr ULONG kFixedTemp = 32, kFixed11 = 4, kFixed12 = 24, kPs1TextureEntries = 8;

// Returns 1 so that a caller can refuse and return in one statement. The ans_written field keeps
// its earlier value.
ULONG Refuse(ScFeRegRequest* r) {
    r->ans_type = kFeRefusedType;
    r->ans_index = kFeNoIndex;
    return 1;
}

void Answer(ScFeRegRequest* r, ULONG type, ULONG index, ULONG written) {
    r->ans_type = type;
    r->ans_index = index;
    r->ans_written = written;
}

// Resets the entries in place and keeps the array. It also drops the link to another file, so a
// link has to be set after this call.
void FreshEntries(ScFeRegFile* f) {
    for (ULONG i = 0; i < f->entry_count; ++i) f->entries[i] = {0, 0, kFeNoUse, kFeNoUse};
    f->cursor = kFeNoIndex;
    f->highest = kFeNoIndex;
    f->bound = 0;
    f->free_count = f->entry_count;
    f->linked = nullptr;
}

// A file of `n` fresh entries; an allocation failure leaves it empty.
void MakeFile(ScFeRegFile* f, ULONG type, ULONG n) {
    std::memset(f, 0, sizeof(*f));
    f->type = type;
    void* p = nullptr;
    if (n && ScFeAlloc(uint64_t(n) * sizeof(ScFeRegEntry), kTagLayer, &p) == 0) {
        f->entries = static_cast<ScFeRegEntry*>(p);
        f->entry_count = n;
    }
    FreshEntries(f);
}

// Keeps the type and the limit, so the emptied file still answers with its own type.
void FreeFile(ScFeRegFile* f) {
    if (f->entries) ScFeFree(f->entries);
    const ULONG type = f->type, limit = f->limit;
    std::memset(f, 0, sizeof(*f));
    f->type = type;
    f->limit = limit;
    f->cursor = f->highest = kFeNoIndex;
}

void FreeBits(ScFeUsedBits* b) {
    if (b->bits) ScFeFree(b->bits);
    b->bits = nullptr;
    b->words = 0;
}

// One word covers registers 0 to 31. The bits are not cleared here, so marking depends on
// ScFeAlloc returning zeroed memory.
ULONG MakeBits(ScFeUsedBits* b) {
    FreeBits(b);
    void* p = nullptr;
    if (ScFeAlloc(sizeof(ULONG), kTagLayer, &p) != 0) return 1;
    b->bits = static_cast<ULONG*>(p);
    b->words = 1;
    return 0;
}

// Uses at 3, 7 and 9 leave first_use at 3 and last_use at 9.
void Touch(ScFeRegEntry* e, ULONG value) {
    if (e->first_use == kFeNoUse) e->first_use = value;
    e->last_use = value;
}

// A bound entry counts as written only after its first Touch. Callers that want the state before
// the current use must ask before touching.
ULONG WrittenOf(const ScFeRegEntry* e) { return e->in_use && e->first_use != kFeNoUse ? 1 : 0; }

// The used bits of a file into bound entries: 0, 1 refused, 2 no entries.
ULONG TakeUsed(ScFeRegFile* f, const ScFeUsedBits* bits) {
    if (!f->entries || !f->entry_count) return 2;
    ULONG n = 0;
    for (ULONG k = 0; bits->bits && k < bits->words; ++k)
        for (ULONG b = 0; b < 32; ++b) {
            if (!(bits->bits[k] & (1u << b))) continue;
            if (n >= f->entry_count) return 1;
            f->entries[n++] = {32 * k + b, 1, kFeNoUse, kFeNoUse};
        }
    f->bound = n;
    f->cursor = n ? n - 1 : kFeNoIndex;
    f->highest = f->cursor;
    f->free_count = f->entry_count - n;
    return 0;
}

// The linked file takes one entry per bound register of `f`, after its cursor.
ULONG BindLinked(ScFeRegFile* f) {
    ScFeRegFile* l = f->linked;
    if (!l) return 0;
    if (f->type != kFeRegTexture) return 1;
    const ULONG start = l->cursor == kFeNoIndex ? 0 : l->cursor + 1;
    // The bound count is compared with the entry count first, so the subtraction after it cannot
    // wrap.
    if (!l->entries || f->bound > l->entry_count || start > l->entry_count - f->bound) return 1;
    for (ULONG i = 0; i < f->bound; ++i) l->entries[start + i] = {kFeLinkTexture + i, 1, kFeNoUse, kFeNoUse};
    if (f->bound) {
        l->bound += f->bound;
        l->free_count -= f->bound;
        l->cursor = start + f->bound - 1;
        l->highest = l->cursor;
    }
    return 0;
}

ULONG ReleaseEntry(ScFeRegFile* f, ULONG index, ULONG last_use) {
    ScFeRegEntry& e = f->entries[index];
    // Counts the entry as free only if it was in use, so releasing it twice does not inflate
    // free_count.
    if (e.in_use) ++f->free_count;
    e.link = kFeLinkReleased;
    e.in_use = 0;
    e.last_use = last_use;
    return 0;
}

// Releases what lies past the cursor, so registers bound before the walk survive. The result is
// the number of entries visited, including those that were already free.
ULONG ReleaseFromOne(ScFeRegFile* f, ULONG value) {
    const ULONG start = f->cursor == kFeNoIndex ? 0 : f->cursor + 1;
    ULONG n = 0;
    for (ULONG i = start; i < f->entry_count; ++i, ++n) ReleaseEntry(f, i, value);
    return n;
}

}  // namespace

ScFeRegFile* ScFeFileOf(ScFeRegFileSet* set, ULONG type) {
    if (!set) return nullptr;
    switch (type) {
        case kFeRegTemp: return &set->temp;
        case kFeRegTexture: return &set->texture;
        case kFeRegFile11: return &set->file11;
        case kFeRegFile12: return &set->file12;
        default: return nullptr;
    }
}

// Fills the call table and the file types for each chip kind, but makes the fixed files for kind
// 12 alone; other kinds return 1 with files that have no entries.
ULONG ScInitRegisterFiles(ScFeRegFileSet* set, ULONG chip_kind) {
    if (!set) return 1;
    set->bind_used = ScRegFileBindUsed;
    set->used_bits = ScRegFileUsedBits;
    set->free_files = ScFreeRegisterFiles;
    set->is_written = ScRegFileIsWritten;
    set->resolve = ScRegFileResolve;
    set->use = ScRegFileUse;
    set->release = ScRegFileRelease;
    set->allocate = ScRegFileAllocate;
    set->release_from = ScRegFileReleaseFrom;
    set->release_all = ScRegFileReleaseAll;
    set->texture.type = kFeRegTexture;
    set->texture.cursor = set->texture.highest = kFeNoIndex;
    if (chip_kind != 12) {
        set->temp.type = kFeRegTemp;
        set->file11.type = kFeRegFile11;
        set->file12.type = kFeRegFile12;
        set->temp.cursor = set->temp.highest = set->file11.cursor = set->file11.highest = set->file12.cursor =
            set->file12.highest = kFeNoIndex;
        return 1;
    }
    MakeFile(&set->temp, kFeRegTemp, kFixedTemp);
    MakeFile(&set->file11, kFeRegFile11, kFixed11);
    MakeFile(&set->file12, kFeRegFile12, kFixed12);
    return 0;
}

// Prepares the set for one compile: limits by version, empty used-register bits, and for ps_1_0 to
// ps_1_3 a texture file linked to the temp file. Other versions have no texture entries. Must run
// before registers are marked.
ULONG ScSetupRegisterFiles(ScFeRegFileSet* set, ULONG version) {
    if (!set) return 1;
    ULONG temp_limit, tex_limit;
    bool ps1 = false;
    if (version >= kFePs10 && version <= kFePs13) {
        temp_limit = 2, tex_limit = 4, ps1 = true;
    } else if (version == kFePs14) {
        temp_limit = 6, tex_limit = 6;
    } else if (version == kFePs20) {
        temp_limit = 12, tex_limit = 8;
    } else if (version == kFePs30) {
        // The texture limit is carried over from the previous setting, which works because freeing
        // the files preserves it.
        temp_limit = 32, tex_limit = set->texture.limit;
    } else {
        return 1;
    }
    // A compile that ended early may have left its per-compile parts.
    ScFreeRegisterFiles(set);
    set->temp.limit = temp_limit;
    set->texture.limit = tex_limit;
    if (MakeBits(&set->used_temp) != 0) return 1;
    if (ps1) {
        MakeFile(&set->texture, kFeRegTexture, kPs1TextureEntries);
        // MakeFile has just zeroed the limit, so it is stored again.
        set->texture.limit = tex_limit;
        // Texture registers of these versions live in the temp file, so a lookup or allocation on
        // the texture file goes on to a temp entry.
        set->texture.linked = &set->temp;
    }
    if (MakeBits(&set->used_texture) != 0) return 1;
    return 0;
}

void ScFreeRegisterFiles(ScFeRegFileSet* set) {
    if (!set) return;
    // The texture file is made per compile; the fixed files stay with the
    // object and are given back fresh for the next compile.
    const ULONG limit = set->texture.limit;
    FreeFile(&set->texture);
    set->texture.limit = limit;
    for (ScFeRegFile* f : {&set->temp, &set->file11, &set->file12}) FreshEntries(f);
    FreeBits(&set->used_temp);
    FreeBits(&set->used_texture);
}

// Final teardown: unlike the per-compile release it also frees the fixed files, after which the
// set has to be initialized again before use.
void ScReleaseRegisterFiles(ScFeRegFileSet* set) {
    if (!set) return;
    ScFreeRegisterFiles(set);
    for (ScFeRegFile* f : {&set->temp, &set->file11, &set->file12}) FreeFile(f);
}

ULONG ScRegFileBindUsed(ScFeRegFileSet* set, ScFeRegRequest*) {
    if (!set) return 1;
    // Temp has to come first: its registers fill entries from 0 and set the cursor, and the linked
    // textures are placed after it. In the other order the temp registers would overwrite the
    // texture entries.
    const struct {
        ScFeRegFile* file;
        const ScFeUsedBits* bits;
    } order[] = {{&set->temp, &set->used_temp}, {&set->texture, &set->used_texture}};
    for (const auto& o : order) {
        // A result of 2, a file without entries, is no failure; it is the normal case for textures
        // outside ps_1_0 to ps_1_3.
        if (TakeUsed(o.file, o.bits) == 1) return 1;
        if (BindLinked(o.file) != 0) return 1;
    }
    return 0;
}

ScFeUsedBits* ScRegFileUsedBits(ScFeRegFileSet* set, ULONG type) {
    if (!set) return nullptr;
    if (type == kFeRegTemp) return &set->used_temp;
    if (type == kFeRegTexture) return &set->used_texture;
    return nullptr;
}

// Finds the entry for a shader register number and records the use. For a linked texture the
// answer is the temp entry that stands for it, because that is the register the hardware index
// must name.
ULONG ScRegFileUse(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f) return Refuse(r);
    ULONG i = 0;
    while (i < f->entry_count && !(f->entries[i].link == r->number && f->entries[i].in_use)) ++i;
    if (i >= f->entry_count) return Refuse(r);
    // Answers before touching, so the first use of a register reports it as not yet written.
    Answer(r, f->type, i, WrittenOf(&f->entries[i]));
    Touch(&f->entries[i], r->value);
    ScFeRegFile* l = f->linked;
    if (!l) return 0;
    if (f->type != kFeRegTexture) return Refuse(r);
    ULONG j = 0;
    while (j < l->entry_count && !(l->entries[j].link == kFeLinkTexture + i && l->entries[j].in_use)) ++j;
    if (j >= l->entry_count) return Refuse(r);
    Answer(r, l->type, j, WrittenOf(&l->entries[j]));
    Touch(&l->entries[j], r->value);
    return 0;
}

// Takes the first free entry past the cursor, so entries bound to shader registers are not handed
// out. The new link is built from the index, which keeps it apart from the shader's own numbers.
ULONG ScRegFileAllocate(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f || !f->entries) return Refuse(r);
    ULONG i = f->cursor == kFeNoIndex ? 0 : f->cursor + 1;
    while (i < f->entry_count && f->entries[i].in_use) ++i;
    if (i >= f->entry_count) return Refuse(r);
    ScFeRegFile* l = f->linked;
    if (l && f->type != kFeRegTexture) return Refuse(r);
    f->entries[i] = {kFeLinkAllocated + i, 1, kFeNoUse, kFeNoUse};
    --f->free_count;
    if (f->highest == kFeNoIndex || i > f->highest) f->highest = i;
    Touch(&f->entries[i], r->value);
    Answer(r, f->type, i, 1);
    if (!l) return 0;
    ScFeRegRequest lr = {l->type, 0, r->value, 0, 0, 0};
    // A linked file needs an entry in both files. If the second allocation fails, the entry taken
    // above is given back, so the request does not hold half a pair.
    if (ScRegFileAllocate(set, &lr) != 0) {
        ReleaseEntry(f, i, r->value);
        return Refuse(r);
    }
    // Records which texture entry this temp entry serves, so releasing the temp entry can release
    // the texture entry as well.
    l->entries[lr.ans_index].link = kFeLinkOnBehalf + i;
    Answer(r, lr.ans_type, lr.ans_index, 1);
    return 0;
}

// Here the number is an entry index, as answered by an allocation, whereas ScRegFileUse takes a
// register number.
ULONG ScRegFileRelease(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f || r->number >= f->entry_count) return Refuse(r);
    // Read before the release, which overwrites the link that leads to the texture entry.
    const ULONG old = f->entries[r->number].link;
    ReleaseEntry(f, r->number, 0);
    Answer(r, f->type, r->number, 0);
    if (old != kFeLinkReleased && (old & kFeLinkTexture)) {
        const ULONG t = old & ~(kFeLinkTexture | kFeLinkAllocated);
        ScFeRegFile* tex = &set->texture;
        if (t >= tex->entry_count) return Refuse(r);
        ReleaseEntry(tex, t, r->value);
        Answer(r, tex->type, t, 0);
    }
    return 0;
}

// The answer's index field carries the number of entries visited, not an index: a file of 4 with
// no cursor answers 4.
ULONG ScRegFileReleaseFrom(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f) return Refuse(r);
    Answer(r, f->type, ReleaseFromOne(f, r->value), 0);
    if (f->linked) ReleaseFromOne(f->linked, r->value);
    return 0;
}

// Entries up to each file's cursor stay bound. The caller's request is written only on refusal,
// since each file is answered in a local request.
ULONG ScRegFileReleaseAll(ScFeRegFileSet* set, ScFeRegRequest* r) {
    for (ULONG type : {kFeRegTemp, kFeRegTexture, kFeRegFile11, kFeRegFile12}) {
        ScFeRegRequest one = {type, 0, r->value, 0, 0, 0};
        if (ScRegFileReleaseFrom(set, &one) != 0) return Refuse(r);
    }
    return 0;
}

// The reverse of ScRegFileUse: goes from an entry index to the register it stands for. A temp
// entry 1 with link 5 answers 5. An entry that serves a texture answers with the texture file and
// the entry index there.
ULONG ScRegFileResolve(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f || r->number >= f->entry_count) return Refuse(r);
    const ScFeRegEntry& e = f->entries[r->number];
    if (e.link != kFeLinkReleased && (e.link & kFeLinkTexture)) {
        const ULONG t = e.link & ~kFeLinkTexture;
        const ScFeRegFile* tex = &set->texture;
        Answer(r, kFeRegTexture, t, t < tex->entry_count ? WrittenOf(&tex->entries[t]) : 0);
        return 0;
    }
    Answer(r, f->type, e.link, WrittenOf(&e));
    return 0;
}

// An index beyond the file counts as not written and is no error. Only an unknown file, or an
// empty one without a link, returns 1, and the request is then left unchanged.
ULONG ScRegFileIsWritten(ScFeRegFileSet* set, ScFeRegRequest* r) {
    ScFeRegFile* f = ScFeFileOf(set, r->type);
    if (!f || (!f->entry_count && !f->linked)) return 1;
    r->ans_written = r->number < f->entry_count ? WrittenOf(&f->entries[r->number]) : 0;
    return 0;
}
