// Must not compile: the framework target cannot see the product's headers.
#include "product/Vesprain.h"
