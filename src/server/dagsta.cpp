#include "server/dagsta.h"

void CheckDagsta() {}
