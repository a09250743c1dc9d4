#pragma once
// TSList: a small singly linked list of texts, embedded by value in connections, channels and globals
// (hotlists, ignore lists, output queues, operator, voice, ban and MOTD lists, friends lists). It keeps
// insertion order and never reallocates; the plain SList routines below work on it.

#include <cstdint>
#include <string>
#include <string_view>

class TMyStringList;

struct TStringHashItem {
  std::string Str;
  TStringHashItem *Next = nullptr;
};

// Owns its nodes; the destructor frees whatever is left. Last lets the output queues append without
// walking the list.
struct TSList {
  int32_t Count = 0;
  TStringHashItem *First = nullptr;
  TStringHashItem *Last = nullptr;

  TSList() = default;
  TSList(const TSList &) = delete;
  TSList &operator=(const TSList &) = delete;
  TSList(TSList &&Other) noexcept : Count(Other.Count), First(Other.First), Last(Other.Last) {
    Other.Count = 0;
    Other.First = Other.Last = nullptr;
  }
  ~TSList();
};

// Count := 0, First := none; frees nothing (for a list that holds no nodes).
void SListInit(TSList &List);
void SListClear(TSList &List);
TStringHashItem *SListAddFirst(TSList &List, std::string Text);
TStringHashItem *SListAddLast(TSList &List, std::string Text);
// Unlinks and frees the first node whose text equals Text (A..Z / a..z folded when IgnoreCase).
bool SListRemove(TSList &List, std::string_view Text, bool IgnoreCase);
// Unlinks and frees First; nothing for an empty list.
void SListPop(TSList &List);
bool SListContains(const TSList &List, std::string_view Text, bool IgnoreCase);
// The stored text of the first matching node, with its own letter case; empty when none matches.
std::string SListFind(const TSList &List, std::string_view Text, bool IgnoreCase);
// Replaces the list by the lines of the file; False (and an empty list) when reading failed.
bool SListLoadFromFile(TSList &List, const std::string &FileName);
// Writes the texts in list order, every line ending in CR LF; False when writing failed.
bool SListSaveToFile(const TSList &List, const std::string &FileName);
// The same with the lines sorted (case ignored); the list keeps its own order.
bool SListSaveSorted(const TSList &List, const std::string &FileName);
void SListToStrings(const TSList &List, TMyStringList &Strings);
void SListAssign(const TSList &Source, TSList &Dest);
