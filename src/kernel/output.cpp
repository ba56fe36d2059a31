// The output unit and the state of output diversion.
#include "output.h"

namespace kernel {

FILE* w_unit = nullptr;
char* PrintToString = nullptr;
long PrintToi = 0;

}  // namespace kernel
