// What the processor, and the operating system with it, offer of the instructions that only
// some x86-64 processors have. Each answer is probed once, at its first use; off x86-64 every
// answer is false. Plain C++: the benchmark's floor, which has no interpreter, uses it too.
#pragma once

namespace tesselon::cpu {

// AVX: the processor's, and the operating system's, which must save the vector registers'
// upper halves (XCR0 bits 1 and 2) on a context switch.
bool has_avx() noexcept;
// AVX2: AVX, and the processor's AVX2 instructions.
bool has_avx2() noexcept;

}  // namespace tesselon::cpu
