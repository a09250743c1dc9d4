#include "server/napigator.h"

void CheckNapigator() {}
