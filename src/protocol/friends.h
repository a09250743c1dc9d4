#pragma once
// Administrators edit the friends list (8115) and the server-friends list (8137), usually through the
// text commands ">admin friends" and ">admin friends2". A change to the friends list made here can be
// relayed to the linked servers ([Server] SyncFriends) and one relayed by them applied here ([Server]
// AcceptFriends); its relayed form carries a third word.

void Handler_Friends();  // 8115: add|remove|list [nick]
void Handler_Friends2(); // 8137: add|remove|list [nick]
