// The `with` statement over one context manager, with the interpreter's own protocol: the
// special methods are found on the type, `__exit__` sees the exception that ends the block
// and may swallow it.
#pragma once
#include "caught.hpp"

namespace tesselon {

class With {
public:
    // Finds __enter__ and __exit__, then enters.
    explicit With(PyObject* manager);
    // What __enter__ returned, bound by `as`.
    PyObject* target() const noexcept { return target_; }
    // The block ended normally: __exit__(None, None, None).
    void leave();
    // The block raised (call inside `catch (const PyError&)`): __exit__ with the exception; it
    // goes on to the caller unless __exit__ answers true.
    void leave_raising();

private:
    Ref exit_, target_;
};

// `with manager as target: body(target)`.
template <class Body>
void with(PyObject* manager, Body body) {
    With block(manager);
    try {
        body(block.target());
    } catch (const PyError&) {
        block.leave_raising();
        return;
    }
    block.leave();
}

}  // namespace tesselon
