// The ARB program compiler's core: the state of one compilation, its typed
// pools over the layer heap, the symbol table with its string hash, and the
// symbol records and component parsers the grammar actions build on. All
// memory of a compilation is taken from the pools and released at once when
// the compiler is freed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/program/pc_format.h"

constexpr uint32_t kPcKindVertex = 0xFFFE;
constexpr uint32_t kPcKindFragment = 0xFFFF;

// One compilation's request, built by the back end's compile hook.
struct ProgramCompileRequest {
    int32_t handle;
    const char* text;          // NUL-terminated program string
    uint32_t text_length;      // bytes
    char* error_text;          // receives the error message
    int32_t error_number;      // out: -1 when there was none
    uint32_t error_buffer_size;
    uint32_t results[7];       // out: result counts 1-4 (vertex) or 1-7 (fragment)
    int32_t error_position;    // out: the scanner's byte offset at the error, -1 none
    // Optional: receives up to `slot_capacity` of the program's constant
    // slots (state and parameter bindings); `slot_count` is the full count.
    struct PcConstantSlot* slots;
    uint32_t slot_capacity;
    uint32_t slot_count;
    // In: a vertex stream gets the window fold (program_outputs.h);
    // out: the fold's constant register, which the caller fills, or -1.
    uint32_t fold_clip;
    int32_t fold_register;
};

// ---- pools ----

enum PcPoolId : uint32_t {
    kPoolBytes = 0,
    kPoolBindingItems = 1,
    kPoolElements = 2,
    kPoolSymbols = 3,
    kPoolSources = 4,
    kPoolDests = 5,
    kPoolInstructions = 6,
    kPoolConstantSlots = 7,
    kPoolParamPointers = 8,
    kPoolParamNodes = 9,
    kPoolBindingDescs = 10,
    kPoolRelative = 11,
    kPoolElementMaps = 12,
    kPoolBuiltinDecls = 13,
    kPoolUseCounters = 14,
    kPoolTokens = 15,
    kPoolTexInstructions = 16,
    kPoolTexUnitMap = 17,
    kPcPoolCount = 18,
};

constexpr uint32_t kPoolFixed = 1;       // one block only: a second is error 16
constexpr uint32_t kPoolVariable = 8;    // requests carry an element count
constexpr uint32_t kPoolContiguous = 16; // a new block takes the old contents

struct PcPoolBlock {
    uint8_t* base;
    uint8_t* end;       // base + size - one element
    uint8_t* pos;       // next free byte
    uint32_t exponent;  // the block holds 2^exponent + 1 elements
    PcPoolBlock* prev;
};

struct PcPool {
    uint32_t flags;
    uint32_t first_exponent;
    uint32_t element_size;
    PcPoolBlock* block;  // newest block, linked to the older ones
};

struct PcPoolSet {
    PcPool pools[kPcPoolCount];
};

// ---- hash table ----

struct PcHashSlot {
    const char* key;  // null empty, kPcRemovedKey removed
    void* value;
};

struct PcHashTable {
    PcHashSlot* slots;
    uint32_t log2_size;
    uint32_t mask;
    uint32_t load_limit;
    PcHashSlot* slots_end;
    uint32_t slot_count;
    uint32_t lookups, inserts, probes, entries;
    struct ProgramCompiler* owner;
};

// ---- records ----

struct PcBindingDesc;
struct PcBindingElement;
struct PcBindingItem;

struct PcSymbol {
    char* name;
    uint32_t kind;           // 2 ATTRIB, 4 PARAM, 8 TEMP, 16 OUTPUT, 32 ALIAS, 64 ADDRESS, 1 and 128 grammar's own
    int32_t reg;             // first register
    uint32_t reg_file;       // Direct3D 9 register type
    uint32_t element_count;
    PcBindingElement* elements;
    void* binding;           // PcBindingDesc or a binding item chain
    PcSymbol* alias;
    int32_t* use_counters;   // two words per element: assigned register, use count
    uint32_t builtin_row;
    uint32_t flags;          // bit 0: a TEMP read while the statistics' operand flag is set
    uint32_t binding_list;   // the binding list word
    PcSymbol* prev;
    PcSymbol* next;
};

struct PcBindingDesc {
    uint32_t kind;
    int32_t index;
    uint32_t count;  // low 30 bits; bit 30 directly addressed; bit 31 relative through the map
    int32_t* map;
};
constexpr uint32_t kBindingDirect = 1u << 30;
constexpr uint32_t kBindingRelative = 1u << 31;
constexpr uint32_t kBindingCountMask = kBindingDirect - 1;

struct PcBindingElement {
    int32_t index;
    uint32_t word[2];
    uint32_t comp[4];  // literal float bits or a state key
    PcSymbol* symbol;
    PcBindingElement* next;
};

struct PcBindingItem {
    uint32_t value;
    uint8_t kind;   // 1 single, 2 range
    uint8_t index, first, last;
    uint32_t second;
    PcBindingItem* child;
    PcBindingItem* next;  // the binding list of expanded copies
};

struct PcRelativeAddress;
struct PcSourceOperand {
    PcSymbol* symbol;
    int32_t element;
    uint32_t swizzle;  // four selector bytes, 0x03020100 identity
    uint32_t negate;
    uint32_t word;
    PcRelativeAddress* relative;
};
struct PcDestOperand {
    PcSymbol* symbol;
    int32_t element;
    uint32_t mask;  // 1 x, 2 y, 4 z, 8 w
};
struct PcRelativeAddress {
    PcSourceOperand* address;
    int32_t offset;
};

struct PcInstruction {
    uint32_t kind;
    uint32_t opcode;
    uint32_t result_modifier;  // 1 saturate, 2 partial precision
    uint32_t control;          // bits 16-23 of the instruction token
    PcDestOperand* dest;
    uint32_t source_count;
    PcSourceOperand* src[4];
    uint8_t tex_unit, tex_target;
    uint32_t sampler_token;
    uint32_t coord_mask;
    uint32_t flag;
    PcInstruction* prev;
    PcInstruction* next;
};

struct PcConstantSlot {
    uint16_t reg;
    uint16_t count;
    uint32_t key[5];  // a state key and its words, or four literal floats
};

struct PcProgramStats {
    PcConstantSlot* first_slot;
    PcConstantSlot* last_slot;
    uint32_t constant_count;
    uint32_t param_entries;
    uint32_t* first_builtin;
    uint32_t* last_builtin;
    uint32_t* tex_unit_map;
    uint32_t* tex_unit_last;
    uint32_t temp_count;
    uint32_t address_count;
    uint32_t result_lowered;
    uint32_t has_swz;
    uint32_t further[2];
    uint32_t operand_flag;
    PcSymbol* output;
    uint32_t tex_units_used;
    uint32_t* tokens;      // the output stream
    uint32_t token_count;
};

struct PcScanState {
    int (*parse)(struct ProgramCompiler*);
    void (*restart)(struct ProgramCompiler*);
    char* text;
    uint32_t length;
    uint32_t pos;
    int32_t error;
    char* token_text;  // 256 bytes
    int32_t line;
    int32_t column;
    void* scanner;     // the scanner's own state, made at the first scan
};
constexpr uint32_t kPcTokenTextBytes = 256;

struct ProgramCompiler {
    uint32_t kind;
    uint32_t back_colour;
    uint32_t partial_precision;
    struct {
        PcHashTable* hash;
        PcSymbol* first;
        PcSymbol* last;
    } symbols;
    struct {
        PcInstruction* first;
        PcInstruction* last;
    } instructions;
    struct {
        PcBindingElement* first;  // index: constant register; comp: the four values
        PcBindingElement* last;
    } literals;
    PcPoolSet* pools;
    PcScanState scan;
    PcProgramStats stats;
};

// ---- construction and teardown ----

// The grammar and scanner restart of each kind; installed by the grammars.
struct PcLanguage {
    int (*parse)(ProgramCompiler*);
    void (*restart)(ProgramCompiler*);
};
void __glPcSetLanguage(uint32_t kind, const PcLanguage* language);

ProgramCompiler* __glPcCreateCompiler(uint32_t kind, const ProgramCompileRequest* request);
int __glPcParse(ProgramCompiler* pc);
uint32_t __glPcReadInput(ProgramCompiler* pc, char* buffer, uint32_t n);
void __glPcFreeCompiler(ProgramCompiler* pc);
// Writes the recorded error's message into the request's error buffer
// (bounded by its size, always terminated, the rest zeroed) and its number
// (or -1) into the request. Returns 0.
int __glReportProgramError(ProgramCompiler* pc, ProgramCompileRequest* request);

// Records an error unless one is recorded already (the first one stands).
void __glPcSetError(ProgramCompiler* pc, int32_t number);

// ---- memory ----

// One element of `pool` (`count` elements of a variable-size pool; the byte
// pool adds one for a NUL). Null on failure, error 16 from a fixed pool.
void* __glPcAlloc(ProgramCompiler* pc, uint32_t pool, uint32_t count = 1);
// Layer-heap blocks outside the pools (hash table, scanner buffers).
void* __glPcHeapAlloc(size_t size);
void __glPcHeapFree(void* block);
// A copy of the string in the byte pool.
char* __glPcCopyString(ProgramCompiler* pc, const char* s);

// ---- symbols ----

uint32_t __glPcHashName(const char* name, uint32_t log2_size);
PcHashTable* __glPcHashCreate(ProgramCompiler* owner);
void __glPcHashDestroy(PcHashTable* table);
PcHashSlot* __glPcHashProbe(PcHashTable* table, const char* name);
// 0 done, -1 no room (the table could not grow).
int __glPcHashInsert(PcHashTable* table, const char* key, void* value);
void __glPcHashRemove(PcHashTable* table, const char* name);

PcSymbol* __glPcDeclareSymbol(ProgramCompiler* pc, const char* name);
PcSymbol* __glPcFindSymbol(ProgramCompiler* pc, const char* name);
PcSymbol* __glPcFindOrDeclareSymbol(ProgramCompiler* pc, const char* name);

enum PcSymbolField : uint32_t {
    kSymKind = 1,
    kSymRegFile = 2,
    kSymRegister = 3,
    kSymBindingList = 4,
    kSymElementCount = 5,
    kSymAlias = 6,
    kSymBinding = 7,
    kSymUseElement = 8,
};
uintptr_t __glPcGetSymbolField(const PcSymbol* s, uint32_t field);
// 0 done, -1 out of memory or an unknown field.
int __glPcSetSymbolField(ProgramCompiler* pc, PcSymbol* s, uint32_t field, uintptr_t value);

// ---- instructions and operands ----

// Appends an instruction (opcode 104 marks the program as using SWZ).
PcInstruction* __glPcNewInstruction(ProgramCompiler* pc, uint32_t opcode);
// Operands on `symbol`'s element, identity swizzle or full mask. In
// fragment programs the ALIAS chain is resolved and the element's use
// counted.
PcSourceOperand* __glPcNewSourceOperand(ProgramCompiler* pc, PcSymbol* symbol, int32_t element);
PcDestOperand* __glPcNewDestOperand(ProgramCompiler* pc, PcSymbol* symbol, int32_t element);

// Inserts before `before` (appends when null); the list head moves when
// `before` was first.
PcInstruction* __glPcInsertInstruction(ProgramCompiler* pc, uint32_t kind, uint32_t opcode, PcInstruction* before);

// Field codes of the grammar actions.
enum PcFieldCode : uint32_t {
    kFieldAddress = 6,       // relative address: the address-register operand
    kFieldOffset = 7,        // relative address: the constant offset
    kFieldOpcode = 1,
    kFieldModifier = 2,
    kFieldControl = 3,
    kFieldTexUnit = 4,
    kFieldTexTarget = 5,
    kFieldSourceCount = 8,
    kFieldSource1 = 9,       // 9-12: sources 1-4
    kFieldFlag = 13,         // set only: sets the flag to 1
    kFieldSwizzle = 14,
    kFieldNegate = 15,
    kFieldWord = 16,
    kFieldRelative = 17,
    kFieldSymbol = 18,       // get only
    kFieldDest = 19,
    kFieldMask = 20,
};
// 0 done, -1 an unknown code (nothing changed).
int __glPcSetInstructionField(PcInstruction* in, uint32_t code, uintptr_t value);
uintptr_t __glPcGetInstructionField(const PcInstruction* in, uint32_t code);
int __glPcSetOperandField(PcSourceOperand* op, uint32_t code, uintptr_t value);
uintptr_t __glPcGetOperandField(const PcSourceOperand* op, uint32_t code);
int __glPcSetDestMask(PcDestOperand* op, uint32_t mask);
PcRelativeAddress* __glPcNewRelativeAddress(ProgramCompiler* pc);
int __glPcSetRelativeField(PcRelativeAddress* r, uint32_t code, uintptr_t value);
uintptr_t __glPcGetRelativeField(const PcRelativeAddress* r, uint32_t code);

// ---- components ----

// Write mask letters x/r y/g z/b w/a in rising order: 1 with the mask, else 0.
int __glPcParseWriteMask(const char* text, uint32_t* mask);
// One letter (replicated) or four: 1 with the packed selectors, else 0.
int __glPcParseSwizzle(const char* text, uint32_t* swizzle);
// Exactly one letter: 1 with its selector 0-3, else 0.
int __glPcParseComponent(const char* text, uint32_t* component);

constexpr uint32_t kPcIdentitySwizzle = 0x03020100;
