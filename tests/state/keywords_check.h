#pragma once
// An independent check of the whole keyword index against the share lists that fill it.

#include <string>
#include <vector>

class TShareList;

// Every rule of the index, walked from the table and from the shares: cells hold their own keywords
// in sound chains; block lists are sound, full blocks hold 29 shares, incomplete ones 1 to 28, no block
// is empty; count, available and total agree with the blocks and with the shares' pairs; every stored
// share names its keyword and block, every pair is stored where it says; no keyword without shares.
// Returns the first broken rule, or "" when the index is sound.
std::string CheckKeywordIndex(const std::vector<const TShareList *> &Lists);
// Keywords in the table.
int CountKeywords();
