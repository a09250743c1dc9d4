#pragma once
// Message 200: a search of the shared files by keywords with optional filters, answered with one 201
// line per hit and a 202 at the end. When the local hits fall short and servers are linked, the request
// goes on to the network: their hits come back as 8018 and their ends as 8019, and the last end
// releases the 202. A request that a linked server relays for one of its users runs here too; its hits
// go back as 8018 and its end as 8019. Server thread only.

#include "state/keywords2.h"

#include <cstdint>
#include <string>

class TServer;

// One search request as parsed.
struct TSearchStruct {
  std::string Contains; // FILENAME CONTAINS texts, lower-cased, each followed by a blank
  std::string Excludes; // FILENAME EXCLUDES texts, the same way
  uint16_t MaxResults = 0;
  uint32_t FileType = 0; // TYPE: the file type its MIME word names; 0 (MP3) without one
  uint8_t LineSpeedMode = 0;
  uint8_t LineSpeed = 0;
  uint8_t BitrateMode = 0;
  uint16_t Bitrate = 0;
  uint8_t FreqMode = 0;
  uint32_t Freq = 0;
  uint8_t SizeMode = 0;
  int64_t SizeLimit = 0;
  uint8_t DurationMode = 0;
  uint32_t Duration = 0;
  bool LocalOnly = false;
  bool AllNonMP3 = false; // the request is the clients' form for files other than MP3
  bool ShowSoftware = false;
  bool ShowQueue = false;
};

// The request being handled.
extern TSearchStruct CmdSearch;

// Message 200 from a local user, or relayed by a linked server for a remote one.
void Handler_Search();
// Searches the index for CmdSearch and sends one result per hit to the sender: 8018 to the server of a
// remote sender; 201 lines for a local sender are framed into Batch (TLocalUser.AddToBatch), which the
// caller sends. Include loses the extension words that choose a file type. Returns the number of hits.
int32_t SendSearchResults(TTokenList &Include, const TTokenList &Exclude, std::string &Batch);
// While one of these lives (the dispatch of a link's frames), the result lines of consecutive 8018 for
// the same searcher collect into one batch, queued when the run of lines ends: when the searcher
// changes, when an end of the search comes, when QueueRemoteResults is called and when the last of
// these scopes closes. Without one, every line is queued as it comes.
class TRemoteResultRun {
public:
  TRemoteResultRun();
  ~TRemoteResultRun();
  TRemoteResultRun(const TRemoteResultRun &) = delete;
  TRemoteResultRun &operator=(const TRemoteResultRun &) = delete;
};
// Queues the result lines collected so far; called before any link message other than a result runs.
void QueueRemoteResults();
// Message 8018 from a link: the searcher's nick, a blank and a result line.
void Handler_RemoteSearchResult();
// Message 8019 from a link: the searcher's nick; one server has ended its part of the search.
void Handler_RemoteSearchEnd();
// Link is gone: the search ends it still owed will not come. Every local searcher waiting for them
// stops waiting, and gets its 202 when nothing else is pending.
void ReleaseLinkSearches(TServer *Link);
