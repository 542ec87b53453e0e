#include "pc/dos.h"

#include "pc/machine.h"

namespace pc {

Dos::Dos(Machine& machine) : machine_(machine) {
  machine_.PlaceRoutine(code::kDos, [this](Regs& r) { Service(r); });
  machine_.SetVector(0x21, code::kDos);
}
Dos::~Dos() = default;

void Dos::Service(Regs& r) {
  switch (r.ah()) {
    case 0x25:
      machine_.SetVector(r.al(), FarPtr{r.dx, r.ds});
      break;
    case 0x35: {
      const FarPtr v = machine_.GetVector(r.al());
      r.bx = v.offset;
      r.es = v.segment;
      break;
    }
    default:
      r.carry = true;
      r.ax = 1;  // invalid function
      break;
  }
}

}  // namespace pc
