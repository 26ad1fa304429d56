// The empty routine of an operation slot. Rows fill every slot they do not
// provide with the no-op of the slot's own signature, so callers call a
// slot without testing it first: the no-op does nothing and answers 0.
#pragma once

template <typename Fn>
struct SlotNoOpOf;

template <typename R, typename... A>
struct SlotNoOpOf<R (*)(A...)> {
    static R Run(A...) { return R(); }
};

// The no-op for a slot of type `Fn` (a pointer to function).
template <typename Fn>
inline constexpr Fn kSlotNoOp = &SlotNoOpOf<Fn>::Run;
