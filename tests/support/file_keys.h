// A fixture that reads or writes the engine's own file: the engine's file key handlers are made when it
// starts. They live as long as the engine, so a test does not count them as blocks of its own.
#pragma once

#include "formats/native/key_handlers.h"

namespace kx::testing {

template <typename Base>
class WithFileKeyHandlers : public Base {
protected:
    void StartEngine() override {
        Base::StartEngine();
        kxInitFileKeyHandlers(&this->globals);
    }
};

}  // namespace kx::testing
