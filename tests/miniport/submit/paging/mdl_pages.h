// The paging tests compare what an MDL's pages hold with the bytes expected.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/physmem.h"
#include "platform/ntos/ntos.h"

namespace paging_test {

// Whether the first `n` bytes described by the MDL's pages are `bytes`.
inline bool MdlPagesEqual(MDL* m, const uint8_t* bytes, size_t n) {
    constexpr size_t kPageBytes = 4096;
    for (size_t done = 0, page = 0; done < n; done += kPageBytes, ++page) {
        const auto* p = static_cast<const uint8_t*>(
            plat::PhysToHost(uint64_t{MmGetMdlPfnArray(m)[page]} * kPageBytes, kPageBytes));
        if (!p || std::memcmp(p, bytes + done, std::min<size_t>(kPageBytes, n - done)) != 0) return false;
    }
    return true;
}

}  // namespace paging_test
