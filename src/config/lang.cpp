/*
 * Keeps the numbered texts the program shows and sends, fills them from ini-style files, and hands
 * copies to callers on different threads. LoadLanguage walks two key tables, one per file, and
 * each row says which number it fills and whether the text comes from the file or from the row
 * itself. The setters store the texts in string tables shared under one read-write lock. The
 * getters copy an entry out under that lock, then turn written escapes into real characters and
 * put the parameters in place with the lock released. CreateLangTables has to run before
 * LoadLanguage, because without tables the setters do nothing and the getters return an empty
 * string.
 */
#include "config/lang.h"

#include <algorithm>
#include <array>
#include <exception>
#include <pthread.h>
#include <unistd.h>

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/inifile.h"

// Rows of this kind take their text from the file, under the row's section and key, and store it
// in all three tables. The same number therefore gives the same text through GetMsg, GetGuiText
// and GetThreadMsg. The number is what callers pass, so renumbering a row means changing its
// callers too. The one-letter aliases keep the rows short enough to stand several to a line.
static constexpr TTextKind M = TTextKind::Message;
// Rows of this kind also come from the file, but go into GuiTable alone. Their numbers start at
// 1001 while the other two kinds stay at 887 or below, so a GUI text does not overwrite a message
// that PutAll has put into the same table.
static constexpr TTextKind G = TTextKind::Gui;
// Rows of this kind are not looked up in the file. Their section is empty and the key field holds
// the text itself: row 829 stores "Gigs" as it stands. A translator cannot change such a text, and
// each pass over the table writes it again.
static constexpr TTextKind F = TTextKind::Fixed;

// The built-in texts stand among the keys at their number, so one walk over a table fills a file's part.
// clang-format off
static constexpr TTextKey LanguageFileKeyTable[] = {
    {M, 782, "Version", "BUILD"}, {M, 0, "Log", "SERVER_INIT"}, {M, 1, "Log", "SERVER_LISTEN"},
    {M, 2, "Log", "SERVER_LISTENERR"}, {M, 18, "Log", "USERONLINE"}, {M, 19, "Log", "USEROFFLINE"},
    {M, 21, "Log", "USEROFFLINE2"}, {M, 23, "Log", "USERREGISTER"}, {M, 35, "Log", "SERVER_LISTENSTATS"},
    {M, 36, "Log", "DISCONNECT_INVCMD"}, {M, 37, "Log", "DISCONNECT_SOCKETERR"},
    {M, 38, "Log", "DISCONNECT_SENDTIMEOUT"}, {M, 42, "Log", "KILLED"}, {M, 43, "Log", "NUKED"},
    {M, 59, "Log", "SEARCHLOG3"}, {M, 60, "Log", "TRANSFERLOG3"}, {M, 61, "Log", "TRANSFERLOG4"},
    {M, 62, "Log", "TRANSFERLOG5"}, {M, 104, "Log", "SAVINGDATA"}, {M, 368, "Log", "SERVERGHOST"},
    {M, 381, "Log", "SEARCHLOG4"}, {M, 492, "Log", "MINSHARE2"}, {M, 498, "Log", "MINSHARE4"},
    {M, 502, "Log", "DISCONNECT_WINMX"}, {M, 593, "Log", "CONSOLEPONG"}, {M, 774, "Log", "BROWSELOG1"},
    {M, 775, "Log", "BROWSELOG2"}, {M, 784, "Log", "INVALIDLNGFILE"}, {M, 820, "Log", "SERVERBAN"},
    {M, 831, "Log", "INVALIDBUILD"}, {M, 473, "Chat", "CAPTION"}, {M, 474, "Chat", "MNU_CLOSE"},
    {M, 475, "Chat", "MNU_HOTLIST"}, {M, 476, "Chat", "MNU_FRIEND"}, {M, 477, "Chat", "MNU_WHOIS"},
    {M, 478, "Chat", "MNU_IGNORE"}, {M, 65, "Toolbar", "BTN_LOG"}, {M, 66, "Toolbar", "BTN_USERS"},
    {M, 67, "Toolbar", "BTN_SERVERS"}, {M, 68, "Toolbar", "BTN_CHANNELS"}, {M, 69, "Toolbar", "BTN_FRIENDS"},
    {M, 70, "Toolbar", "BTN_BANS"}, {M, 71, "Toolbar", "BTN_HOTLIST"}, {M, 72, "Toolbar", "BTN_IGNORE"},
    {M, 73, "Toolbar", "BTN_BLOCKS"}, {M, 74, "Toolbar", "BTN_CONSOLEONLINE"},
    {M, 75, "Toolbar", "BTN_REGISTERED"}, {M, 76, "Toolbar", "BTN_LOG_HINT"},
    {M, 77, "Toolbar", "BTN_USERS_HINT"}, {M, 78, "Toolbar", "BTN_REGISTERED_HINT"},
    {M, 79, "Toolbar", "BTN_SERVERS_HINT"}, {M, 80, "Toolbar", "BTN_CHANNELS_HINT"},
    {M, 81, "Toolbar", "BTN_FRIENDS_HINT"}, {M, 82, "Toolbar", "BTN_BANS_HINT"},
    {M, 83, "Toolbar", "BTN_HOTLIST_HINT"}, {M, 84, "Toolbar", "BTN_IGNORE_HINT"},
    {M, 85, "Toolbar", "BTN_BLOCKS_HINT"}, {M, 86, "Toolbar", "BTN_CONSOLEONLINE_HINT"},
    {M, 87, "Toolbar", "TOOLBAR_TOTAL"}, {M, 864, "Toolbar", "BTN_FRIENDS2"},
    {M, 865, "Toolbar", "BTN_FRIENDS2_HINT"}, {M, 134, "Menu", "MENU_SERVER"},
    {M, 135, "Menu", "MENU_SETTINGS"}, {M, 136, "Menu", "MENU_LANGUAGES"}, {M, 137, "Menu", "MENU_RESTART"},
    {M, 138, "Menu", "MENU_EXIT"}, {M, 139, "Menu", "MENU_LOG"}, {M, 140, "Menu", "MENU_CLEAR"},
    {M, 141, "Menu", "MENU_LOGIN"}, {M, 142, "Menu", "MENU_NAPIGATOR"}, {M, 143, "Menu", "MENU_RESET"},
    {M, 144, "Menu", "MENU_LOCALSEARCH"}, {M, 145, "Menu", "MENU_TRANSFER"}, {M, 146, "Menu", "MENU_BLOCK"},
    {M, 147, "Menu", "MENU_WINDOW"}, {M, 148, "Menu", "MENU_LOGWIN"}, {M, 149, "Menu", "MENU_USERS"},
    {M, 150, "Menu", "MENU_SERVERS"}, {M, 151, "Menu", "MENU_CHANNELS"}, {M, 152, "Menu", "MENU_FRIENDS"},
    {M, 153, "Menu", "MENU_BANS"}, {M, 154, "Menu", "MENU_HOTLIST"}, {M, 155, "Menu", "MENU_IGNORE"},
    {M, 156, "Menu", "MENU_HELP"}, {M, 157, "Menu", "MENU_FAQ"}, {M, 158, "Menu", "MENU_MANUAL"},
    {M, 159, "Menu", "MENU_FORUMS"}, {M, 160, "Menu", "MENU_UPDATE"}, {M, 161, "Menu", "MENU_ABOUT"},
    {M, 162, "Menu", "MENU_SHOW"}, {M, 163, "Menu", "MENU_HIDE"}, {M, 218, "Menu", "MENU_SAVE"},
    {M, 428, "Menu", "MENU_WEB"}, {M, 438, "Menu", "MENU_REGISTERED"}, {M, 742, "Menu", "MENU_DAGSTA"},
    {M, 759, "Menu", "MENU_COPY"}, {M, 773, "Menu", "MENU_BROWSE"}, {M, 805, "Menu", "MENU_REMOTESEARCH"},
    {M, 857, "Menu", "MENU_PAUSE"}, {M, 867, "Menu", "MENU_FRIENDS2"}, {M, 164, "Users", "LABEL"},
    {M, 165, "Users", "LIST_MUZZLED"}, {M, 166, "Users", "LIST_CONSOLE"},
    {M, 167, "Users", "LIST_HEADER_NAME"}, {M, 168, "Users", "LIST_HEADER_LEVEL"},
    {M, 169, "Users", "LIST_HEADER_SHARED"}, {M, 170, "Users", "LIST_HEADER_SOFTWARE"},
    {M, 171, "Users", "LIST_HEADER_SPEED"}, {M, 172, "Users", "LIST_HEADER_IP"},
    {M, 173, "Users", "LIST_HEADER_PORT"}, {M, 174, "Users", "LIST_HEADER_SERVER"},
    {M, 180, "Users", "LIST_BTN_MODS"}, {M, 181, "Users", "LIST_BTN_USERS"},
    {M, 182, "Users", "LIST_BTN_LEECH"}, {M, 183, "Users", "LIST_BTN_MUZZLED"},
    {M, 184, "Users", "LIST_BTN_LOCAL"}, {M, 185, "Users", "LIST_BTN_REMOTE"},
    {M, 219, "Users", "LIST_BTN_KICK"}, {M, 220, "Users", "LIST_BTN_NUKE"},
    {M, 221, "Users", "LIST_BTN_MUZZLE"}, {M, 222, "Users", "LIST_BTN_REFRESH"},
    {M, 223, "Users", "LIST_BTN_BAN"}, {M, 225, "Users", "LIST_DEFREASON"},
    {M, 226, "Users", "LIST_REASONHINT"}, {M, 227, "Users", "LIST_MENU_REFRESH"},
    {M, 228, "Users", "LIST_MENU_KILL"}, {M, 229, "Users", "LIST_MENU_NUKE"},
    {M, 230, "Users", "LIST_MENU_MUZZLE"}, {M, 231, "Users", "LIST_MENU_BAN"},
    {M, 233, "Users", "LIST_MENU_LEVEL"}, {M, 234, "Users", "LIST_MENU_SPEED"},
    {M, 235, "Users", "LIST_MENU_IM"}, {M, 236, "Users", "LIST_MENU_SELALL"},
    {M, 237, "Users", "LIST_MENU_SELNONE"}, {M, 238, "Users", "LIST_MENU_COPYNAME"},
    {M, 239, "Users", "LIST_MENU_WHOIS"}, {M, 240, "Users", "LIST_MENU_FRIEND"},
    {M, 241, "Users", "LIST_MENU_HOTLIST"}, {M, 242, "Users", "LIST_MENU_IGNORE"},
    {M, 463, "Users", "LIST_HINT_BAN"}, {M, 479, "Users", "LIST_BTN_KICKBAN"},
    {M, 480, "Users", "LIST_MENU_KICKBAN"}, {M, 591, "Users", "LIST_CLOAKED"},
    {M, 592, "Users", "LIST_CHATTING"}, {M, 708, "Users", "LIST_EDIT_FILTER_HINT"},
    {M, 709, "Users", "LIST_HEADER_TIME"}, {M, 710, "Users", "LIST_HEADER_TRANSFERS"},
    {M, 711, "Users", "LIST_HEADER_TOTAL"}, {M, 712, "Users", "LIST_BTN_MODE"},
    {M, 713, "Users", "LIST_MNU2_LEVEL"}, {M, 714, "Users", "LIST_MNU2_SHARED"},
    {M, 715, "Users", "LIST_MNU2_SOFT"}, {M, 716, "Users", "LIST_MNU2_SPEED"},
    {M, 717, "Users", "LIST_MNU2_IP"}, {M, 718, "Users", "LIST_MNU2_PORT"},
    {M, 719, "Users", "LIST_MNU2_TIME"}, {M, 720, "Users", "LIST_MNU2_TRANSFERS"},
    {M, 721, "Users", "LIST_MNU2_TOTAL"}, {M, 722, "Users", "LIST_MNU2_SERVER"},
    {M, 750, "Users", "LIST_MENU_REGISTER"}, {M, 751, "Users", "LIST_BTN_REGISTER"},
    {M, 755, "Users", "LIST_BTN_BANIP"}, {M, 756, "Users", "LIST_MENU_BANIP"},
    {M, 757, "Users", "LIST_BTN_KICKBANIP"}, {M, 758, "Users", "LIST_MENU_KICKBANIP"},
    {M, 769, "Users", "LIST_NOPONG"}, {M, 772, "Users", "LIST_WINMXH"},
    {M, 824, "Users", "LIST_MNU2_BLOCKED"}, {M, 825, "Users", "LIST_MNU2_GIGS"},
    {M, 826, "Users", "LIST_MNU2_COMMENTS"}, {M, 827, "Users", "LIST_HEADER_COMMENTS"},
    {M, 828, "Users", "LIST_HEADER_BLOCKED"}, {F, 829, "", "Gigs"},
    {M, 860, "Users", "LIST_EDIT_SERVER_HINT"}, {M, 873, "Users", "LIST_MNU2_REQ"},
    {M, 874, "Users", "LIST_HEADER_REQ"}, {M, 186, "Interface", "OK"}, {M, 187, "Interface", "CANCEL"},
    {M, 471, "LogWin", "LABEL"}, {M, 472, "LogWin", "CLEAR"}, {M, 672, "LogWin", "CB_AWAY"},
    {M, 673, "LogWin", "LBL_AWAY"}, {M, 674, "LogWin", "MODE"}, {M, 707, "LogWin", "CB_AWAYPOPUP"},
    {M, 723, "LogWin", "CB_SOUND"}, {M, 760, "LogWin", "PAUSE"}, {M, 761, "LogWin", "RESUME"},
    {M, 875, "LogWin", "WALLOP"}, {M, 675, "UserMode", "ERROR"}, {M, 676, "UserMode", "ANNOUNCE"},
    {M, 677, "UserMode", "MBAN"}, {M, 678, "UserMode", "CHANGE"}, {M, 679, "UserMode", "KILL"},
    {M, 680, "UserMode", "LEVEL"}, {M, 681, "UserMode", "SERVER"}, {M, 682, "UserMode", "MUZZLE"},
    {M, 683, "UserMode", "PORT"}, {M, 684, "UserMode", "WALLOP"}, {M, 685, "UserMode", "CLOAK"},
    {M, 686, "UserMode", "FLOOD"}, {M, 687, "UserMode", "MSG"}, {M, 688, "UserMode", "WHOIS"},
    {M, 689, "UserMode", "BROWSE"}, {M, 690, "UserMode", "FRIEND"}, {M, 691, "UserMode", "CHANNEL"},
    {M, 692, "UserMode", "REGISTER"}, {M, 693, "UserMode", "VAR"}, {M, 694, "UserMode", "OK"},
    {M, 695, "UserMode", "ALL"}, {M, 696, "UserMode", "NONE"}, {M, 697, "UserMode", "CANCEL"},
    {M, 698, "UserMode", "CAPTION"}, {M, 754, "UserMode", "PING"}, {M, 787, "UserMode", "MBANCONN"},
    {M, 788, "UserMode", "SBAN"}, {M, 789, "UserMode", "SBANCONN"}, {M, 790, "UserMode", "LEECH"},
    {M, 791, "UserMode", "SAMENIC"}, {M, 481, "Status", "ST_BYTES"}, {M, 482, "Status", "ST_TIME"},
    {M, 483, "Status", "ST_LOCAL"}, {M, 484, "Status", "ST_LOCALMAX"}, {M, 485, "Status", "ST_TOTAL"},
    {M, 486, "Status", "ST_TOTALMAX"}, {M, 487, "Status", "ST_LASTTRANSFER"},
    {M, 488, "Status", "ST_LASTDATA"}, {M, 489, "Status", "ST_TOTALTRANSFER"},
    {M, 490, "Status", "ST_TOTALDATA"}, {M, 495, "Status", "ST_NOLINK"}, {M, 496, "Status", "ST_LINK"},
    {M, 590, "Status", "ST_BPS"}, {M, 597, "Status", "ST_BANDWIDTHLIMIT"}, {M, 88, "Registered", "TRANSFERS"},
    {M, 89, "Registered", "MUZZLED"}, {M, 175, "Registered", "REG_USER"}, {M, 176, "Registered", "REG_LEVEL"},
    {M, 177, "Registered", "REG_TRANSFERS"}, {M, 178, "Registered", "REG_IP"},
    {M, 179, "Registered", "REG_TIME"}, {M, 243, "Registered", "LABEL"},
    {M, 244, "Registered", "REG_BTN_MODS"}, {M, 245, "Registered", "REG_BTN_USERS"},
    {M, 246, "Registered", "REG_BTN_LEECH"}, {M, 247, "Registered", "REG_BTN_MUZZLED"},
    {M, 248, "Registered", "REG_BTN_REFRESH"}, {M, 249, "Registered", "REG_DEFREASON"},
    {M, 250, "Registered", "REG_REASONHINT"}, {M, 251, "Registered", "REG_BTN_NUKE"},
    {M, 252, "Registered", "REG_BTN_BAN"}, {M, 253, "Registered", "REG_BTN_BANIP"},
    {M, 254, "Registered", "REG_MENU_REFRESH"}, {M, 255, "Registered", "REG_MENU_NUKE"},
    {M, 256, "Registered", "REG_MENU_BAN"}, {M, 257, "Registered", "REG_MENU_BANIP"},
    {M, 258, "Registered", "REG_MENU_LEVEL"}, {M, 259, "Registered", "REG_MENU_SELALL"},
    {M, 260, "Registered", "REG_MENU_SELNONE"}, {M, 261, "Registered", "REG_MENU_COPYNAME"},
    {M, 459, "Registered", "REG_HINT_USER"}, {M, 460, "Registered", "REG_HINT_PASSWORD"},
    {M, 461, "Registered", "REG_HINT_LEVEL"}, {M, 462, "Registered", "REG_BTN_REGISTER"},
    {M, 464, "Registered", "REG_HINT_BAN"}, {M, 726, "Registered", "REG_EDIT_FILTER_HINT"},
    {M, 727, "Registered", "CLOAKED"}, {M, 793, "Registered", "REG_BTN_UNREGISTER"},
    {M, 794, "Registered", "REG_MENU_UNREGISTER"}, {M, 832, "Registered", "REG_SETBY"},
    {M, 833, "Registered", "REG_SETON"}, {M, 834, "Registered", "REG_CHANGEDBY"},
    {M, 262, "Channels", "LABEL"}, {M, 263, "Channels", "CLIST_NAME"}, {M, 264, "Channels", "CLIST_USERS"},
    {M, 265, "Channels", "CLIST_MAXUSERS"}, {M, 266, "Channels", "CLIST_LEVEL"},
    {M, 267, "Channels", "CLIST_STATUS"}, {M, 268, "Channels", "CLIST_TOPIC"},
    {M, 269, "Channels", "CLIST_BANS"}, {M, 270, "Channels", "CLIST_OPS"},
    {M, 271, "Channels", "CLIST_VOICES"}, {M, 272, "Channels", "CBTN_REFRESH"},
    {M, 273, "Channels", "CBTN_JOIN"}, {M, 274, "Channels", "CBTN_PROPS"}, {M, 275, "Channels", "CBTN_ADD"},
    {M, 276, "Channels", "CBTN_DELETE"}, {M, 277, "Channels", "CH_REASONHINT"},
    {M, 280, "Channels", "CH_REGISTERED"}, {M, 281, "Channels", "CH_MODERATED"},
    {M, 282, "Channels", "CH_PRIVATE"}, {M, 283, "Channels", "CH_TOPIC"},
    {M, 284, "Channels", "CMENU_REFRESH"}, {M, 285, "Channels", "CMENU_JOIN"},
    {M, 286, "Channels", "CMENU_DELETE"}, {M, 287, "Channels", "CMENU_CLEAR"},
    {M, 288, "Channels", "CMENU_ADD"}, {M, 289, "Channels", "CMENU_PROPS"},
    {M, 290, "Channels", "CMENU_TOPIC"}, {M, 291, "Channels", "CMENU_SELECTALL"},
    {M, 292, "Channels", "CMENU_SELECTNONE"}, {M, 293, "Channels", "CMENU_COPYNAME"},
    {M, 294, "Channels", "CHTOPIC"}, {M, 295, "Channels", "CHJOIN"}, {M, 296, "Channels", "CHPART"},
    {M, 297, "Channels", "CHUSERLIST"}, {M, 580, "Channels", "CHMNU_IM"}, {M, 581, "Channels", "CHMNU_WHOIS"},
    {M, 582, "Channels", "CHMNU_OP"}, {M, 583, "Channels", "CHMNU_DEOP"}, {M, 584, "Channels", "CHMNU_VOICE"},
    {M, 585, "Channels", "CHMNU_UNVOICE"}, {M, 586, "Channels", "CHMNU_BAN"},
    {M, 587, "Channels", "CHMNU_BANIP"}, {M, 588, "Channels", "CHMNU_KICK"},
    {M, 589, "Channels", "CHMNU_COPYNAME"}, {M, 595, "Channels", "CMENU_CLEARBANS"},
    {M, 795, "Channels", "CHMNU_LEVEL"}, {M, 796, "Channels", "CHMNU_MUZZLE"},
    {M, 797, "Channels", "CHMNU_FRIENDS"}, {M, 830, "Channels", "ONLYCHANNEL"},
    {M, 856, "Channels", "CHMNU_BROWSE"}, {M, 858, "Channels", "CHMNU_REMFRIENDS"},
    {M, 25, "Napigator", "ERROR"}, {M, 26, "Napigator", "REPLY"}, {M, 27, "Napigator", "SEND"},
    {M, 28, "Napigator", "RESOLVED"}, {M, 29, "Napigator", "DISCONNECT"}, {M, 30, "Napigator", "NORESOLVE"},
    {M, 31, "Napigator", "CONNECTED"}, {M, 32, "Napigator", "CONNECTING"}, {M, 33, "Napigator", "NOCONNECT"},
    {M, 34, "Napigator", "NOWELCOME"}, {M, 594, "Napigator", "AUTODISCONNECT"},
    {M, 731, "Dagsta", "CONNECTED"}, {M, 732, "Dagsta", "ERROR"}, {M, 733, "Dagsta", "REPLY"},
    {M, 734, "Dagsta", "SEND"}, {M, 735, "Dagsta", "DISCONNECT"}, {M, 736, "Dagsta", "CONNECTING"},
    {M, 737, "Dagsta", "NOCONNECT"}, {M, 738, "Dagsta", "NORESOLVE"}, {M, 739, "Dagsta", "RESOLVED"},
    {M, 740, "Dagsta", "NOWELCOME"}, {M, 741, "Dagsta", "AUTODISCONNECT"}, {M, 278, "Edit", "NAPIGATOR"},
    {M, 279, "Edit", "ADDCHANNEL"}, {M, 728, "Edit", "DAGSTA"}, {M, 299, "EditCh", "EDITCH_CAPTION"},
    {M, 300, "EditCh", "EDITCH_TOPIC"}, {M, 301, "EditCh", "EDITCH_LIMIT"},
    {M, 302, "EditCh", "EDITCH_LEVEL"}, {M, 303, "EditCh", "EDITCH_MOTD"}, {M, 304, "EditCh", "EDITCH_OK"},
    {M, 305, "EditCh", "EDITCH_CANCEL"}, {M, 306, "EditCh", "EDITCH_ATTR"},
    {M, 307, "EditCh", "EDITCH_REGISTERED"}, {M, 308, "EditCh", "EDITCH_PRIVATE"},
    {M, 309, "EditCh", "EDITCH_MODERATED"}, {M, 310, "EditCh", "EDITCH_TOPICATTR"},
    {M, 311, "Bans", "BANS_NEVER_EXPIRE"}, {M, 312, "Bans", "LABEL"}, {M, 313, "Bans", "BBTN_REFRESH"},
    {M, 314, "Bans", "BBTN_BAN"}, {M, 315, "Bans", "BBTN_UNBAN"}, {M, 316, "Bans", "BLIST_NAME"},
    {M, 317, "Bans", "BLIST_IP"}, {M, 318, "Bans", "BLIST_ADMIN"}, {M, 319, "Bans", "BLIST_TIMESET"},
    {M, 320, "Bans", "BLIST_EXPIRES"}, {M, 321, "Bans", "BLIST_REASON"}, {M, 322, "Bans", "BANS_BANHINT"},
    {M, 323, "Bans", "BANS_REASONHINT"}, {M, 443, "Bans", "BANS_TIME60"}, {M, 444, "Bans", "BANS_TIME300"},
    {M, 445, "Bans", "BANS_TIME600"}, {M, 446, "Bans", "BANS_TIME1800"}, {M, 447, "Bans", "BANS_TIME3600"},
    {M, 448, "Bans", "BANS_TIME10800"}, {M, 449, "Bans", "BANS_TIME43200"},
    {M, 450, "Bans", "BANS_TIME86400"}, {M, 451, "Bans", "BANS_TIME259200"},
    {M, 452, "Bans", "BANS_TIME604800"}, {M, 453, "Bans", "BANS_TIME1209600"},
    {M, 454, "Bans", "BANS_TIME2678400"}, {M, 455, "Bans", "BANS_TIME5184000"},
    {M, 456, "Bans", "BANS_TIME7776000"}, {M, 457, "Bans", "BANS_TIME31536000"},
    {M, 543, "Bans", "BMENU_REFRESH"}, {M, 544, "Bans", "BMENU_UNBAN"}, {M, 545, "Bans", "BMENU_COPYUSER"},
    {M, 546, "Bans", "BMENU_COPYIP"}, {M, 547, "Bans", "BMENU_COPYBAN"}, {M, 548, "Bans", "BMENU_COPYADMIN"},
    {M, 549, "Bans", "BMENU_COPYREASON"}, {M, 550, "Bans", "BMENU_SELALL"}, {M, 551, "Bans", "BMENU_SELNONE"},
    {M, 779, "Bans", "BLIST_LASTATTEMPT"}, {M, 780, "Bans", "BLIST_USING"}, {M, 781, "Bans", "BLIST_TRIES"},
    {M, 792, "Bans", "BANS_UNBANREASONHINT"}, {M, 835, "Bans", "BANS_TIMEFOREVER"},
    {M, 859, "Bans", "BMENU_COPYUSING"}, {M, 861, "Bans", "MODS"}, {M, 862, "Bans", "SERVER"},
    {M, 863, "Bans", "BBTN_DUR"}, {M, 108, "Servers", "SRV_PASSWORDSRESET"},
    {M, 326, "Servers", "SLIST_HOST"}, {M, 327, "Servers", "SLIST_PORT"}, {M, 328, "Servers", "SLIST_STATUS"},
    {M, 329, "Servers", "SLIST_AUTH"}, {M, 330, "Servers", "SLIST_USERS"},
    {M, 331, "Servers", "SLIST_RELINK"}, {M, 332, "Servers", "SLIST_COMMENTS"}, {M, 333, "Servers", "LABEL"},
    {M, 334, "Servers", "SRV_DISCONNECTED"}, {M, 335, "Servers", "SRV_LOGGED"},
    {M, 336, "Servers", "SRV_HUB"}, {M, 337, "Servers", "SRV_CONNECTING"}, {M, 338, "Servers", "SRV_LOGGING"},
    {M, 339, "Servers", "SRV_PASSWORD"}, {M, 340, "Servers", "SRV_RESOLVE"},
    {M, 341, "Servers", "SBTN_REFRESH"}, {M, 370, "Servers", "SBTN_CONNECT2"},
    {M, 371, "Servers", "SBTN_DISCONNECT"}, {M, 401, "Servers", "SBTN_DELETE"},
    {M, 402, "Servers", "SBTN_ADD"}, {M, 403, "Servers", "SBTN_PROPS"}, {M, 404, "Servers", "SHOST_HINT"},
    {M, 427, "Servers", "SRV_RELINKTIME"}, {M, 468, "Servers", "SLIST_LAG"},
    {M, 469, "Servers", "SLIST_LAGSEC"}, {M, 470, "Servers", "SBTN_AUTOREFRESH"},
    {M, 505, "Servers", "SMENU_REFRESH"}, {M, 506, "Servers", "SMENU_CONNECT2"},
    {M, 507, "Servers", "SMENU_DISCONNECT"}, {M, 508, "Servers", "SMENU_DELETE"},
    {M, 509, "Servers", "SMENU_COMP"}, {M, 510, "Servers", "SMENU_COMP0"}, {M, 511, "Servers", "SMENU_COMP1"},
    {M, 512, "Servers", "SMENU_COMP2"}, {M, 513, "Servers", "SMENU_COMP3"},
    {M, 514, "Servers", "SMENU_STARTUP"}, {M, 515, "Servers", "SMENU_STARTUP2"},
    {M, 516, "Servers", "SMENU_LINK300"}, {M, 517, "Servers", "SMENU_LINK600"},
    {M, 518, "Servers", "SMENU_LINK900"}, {M, 519, "Servers", "SMENU_LINK1200"},
    {M, 520, "Servers", "SMENU_LINK1800"}, {M, 521, "Servers", "SMENU_PROPS"},
    {M, 522, "Servers", "SMENU_SELECTALL"}, {M, 523, "Servers", "SMENU_SELECTNONE"},
    {M, 524, "Servers", "SMENU_COPYNAME"}, {M, 766, "Servers", "SLIST_ALIAS"},
    {M, 767, "Servers", "SLIST_REDIRECTS"}, {M, 819, "Servers", "SLIST_LASTSEEN"},
    {M, 405, "EditServer", "EDITSRV_CAPTION"}, {M, 406, "EditServer", "EDITSRV_HOST"},
    {M, 407, "EditServer", "EDITSRV_PORT"}, {M, 408, "EditServer", "EDITSRV_IPINFO"},
    {M, 409, "EditServer", "EDITSRV_IPTEXT"}, {M, 410, "EditServer", "EDITSRV_BOX"},
    {M, 411, "EditServer", "EDITSRV_RESOLVE"}, {M, 412, "EditServer", "EDITSRV_PASSWORD"},
    {M, 413, "EditServer", "EDITSRV_MYPASS"}, {M, 414, "EditServer", "EDITSRV_REMOTEPASS"},
    {M, 415, "EditServer", "EDITSRV_BOX2"}, {M, 416, "EditServer", "EDITSRV_COMP0"},
    {M, 417, "EditServer", "EDITSRV_COMP1"}, {M, 418, "EditServer", "EDITSRV_COMP2"},
    {M, 419, "EditServer", "EDITSRV_COMP3"}, {M, 420, "EditServer", "EDITSRV_COMMENTS"},
    {M, 421, "EditServer", "EDITSRV_RELINK"}, {M, 422, "EditServer", "EDITSRV_OK"},
    {M, 423, "EditServer", "EDITSRV_CANCEL"}, {M, 383, "Ignored", "LABEL"},
    {M, 384, "Ignored", "IBTN_REFRESH"}, {M, 385, "Ignored", "IBTN_ADD"}, {M, 386, "Ignored", "IBTN_REMOVE"},
    {M, 387, "Ignored", "ILIST_USER"}, {M, 388, "Ignored", "IEDIT_HINT"},
    {M, 560, "Ignored", "IMENU_REFRESH"}, {M, 561, "Ignored", "IMENU_DELETE"},
    {M, 562, "Ignored", "IMENU_SELALL"}, {M, 563, "Ignored", "IMENU_SELNONE"},
    {M, 564, "Ignored", "IMENU_COPYNAME"}, {M, 389, "Friends", "LABEL"}, {M, 390, "Friends", "FBTN_REFRESH"},
    {M, 391, "Friends", "FBTN_ADD"}, {M, 392, "Friends", "FBTN_REMOVE"}, {M, 393, "Friends", "FLIST_USER"},
    {M, 394, "Friends", "FEDIT_HINT"}, {M, 565, "Friends", "FMENU_REFRESH"},
    {M, 566, "Friends", "FMENU_DELETE"}, {M, 567, "Friends", "FMENU_SELALL"},
    {M, 568, "Friends", "FMENU_SELNONE"}, {M, 569, "Friends", "FMENU_COPYNAME"},
    {M, 764, "Friends", "CB_SOUND"}, {M, 806, "Friends", "USER_FRIEND"}, {M, 817, "Friends", "USER_OFFLINE"},
    {M, 818, "Friends", "USER_ONLINE"}, {M, 866, "Friends", "LABEL2"}, {M, 884, "Friends", "FMENU_SWITCH"},
    {M, 885, "Friends", "FMENU_WHOIS"}, {M, 395, "Blocks", "LABEL"}, {M, 396, "Blocks", "BLBTN_REFRESH"},
    {M, 397, "Blocks", "BLBTN_ADD"}, {M, 398, "Blocks", "BLBTN_REMOVE"}, {M, 399, "Blocks", "BLLIST_ITEM"},
    {M, 400, "Blocks", "BLEDIT_HINT"}, {M, 570, "Blocks", "BMNU_REFRESH"}, {M, 571, "Blocks", "BMNU_DELETE"},
    {M, 572, "Blocks", "BMNU_SELALL"}, {M, 573, "Blocks", "BMNU_SELNONE"},
    {M, 574, "Blocks", "BMNU_COPYNAME"}, {M, 768, "Blocks", "BLBTN_RELOAD"}, {M, 816, "Blocks", "TYPEHELP"},
    {M, 429, "HotList", "HLIST_NAME"}, {M, 430, "HotList", "HLIST_SERVER"},
    {M, 431, "HotList", "HLIST_SPEED"}, {M, 432, "HotList", "HBTN_REFRESH"}, {M, 433, "HotList", "HBTN_ADD"},
    {M, 434, "HotList", "HBTN_DELETE"}, {M, 435, "HotList", "HEDIT_HINT"},
    {M, 436, "HotList", "HLIST_OFFLINE"}, {M, 437, "HotList", "LABEL"}, {M, 552, "HotList", "HMENU_REFRESH"},
    {M, 553, "HotList", "HMENU_IM"}, {M, 554, "HotList", "HMENU_WHOIS"}, {M, 555, "HotList", "HMENU_FRIEND"},
    {M, 556, "HotList", "HMENU_DELETE"}, {M, 557, "HotList", "HMENU_SELALL"},
    {M, 558, "HotList", "HMENU_SELNONE"}, {M, 559, "HotList", "HMENU_COPYNAME"},
    {M, 765, "Hotlist", "CB_SOUND"}, {M, 527, "Whois", "CAPTION"}, {M, 528, "Whois", "USER"},
    {M, 529, "Whois", "LEVEL"}, {M, 530, "Whois", "TIME"}, {M, 531, "Whois", "CHANNELS"},
    {M, 532, "Whois", "STATUS"}, {M, 533, "Whois", "SHARED"}, {M, 534, "Whois", "TRANSFERS"},
    {M, 535, "Whois", "SPEED"}, {M, 536, "Whois", "SOFTWARE"}, {M, 537, "Whois", "TOTAL"},
    {M, 538, "Whois", "IP"}, {M, 539, "Whois", "PORT"}, {M, 540, "Whois", "DATAPORT"},
    {M, 541, "Whois", "SERVER"}, {M, 542, "Whois", "WHOWAS"}, {M, 575, "Whois", "WMENU_CLOSE"},
    {M, 576, "Whois", "WMENU_HOTLIST"}, {M, 577, "Whois", "WMENU_FRIEND"}, {M, 578, "Whois", "WMENU_IGNORE"},
    {M, 579, "Whois", "WMENU_MESSAGE"}, {M, 807, "Whois", "BLOCKED"}, {M, 808, "Whois", "SHARED2"},
    {M, 599, "Invite", "INV_CAPTION"}, {M, 600, "Invite", "INV_NAME"}, {M, 601, "Invite", "INV_TOPIC"},
    {M, 602, "Invite", "INV_ACCEPT"}, {M, 603, "Invite", "INV_DENY"}, {M, 604, "Invite", "INV_IGNORE"},
    {M, 605, "Invite", "INV_WHOIS"}, {M, 606, "Invite", "INV_HOTLIST"}, {M, 607, "Invite", "INV_PRIVMSG"},
    {M, 608, "Invite", "INV_MESSAGE"}, {M, 609, "Settings", "S_ITEM_MAIN"},
    {M, 610, "Settings", "S_TEXT_MAIN"}, {M, 611, "Settings", "S_ITEM_USERS"},
    {M, 612, "Settings", "S_TEXT_USERS"}, {M, 613, "Settings", "S_ITEM_LIMITS"},
    {M, 614, "Settings", "S_TEXT_LIMITS"}, {M, 615, "Settings", "S_ITEM_INTERFACE"},
    {M, 616, "Settings", "S_TEXT_INTERFACE"}, {M, 617, "Settings", "S_ITEM_LOG"},
    {M, 618, "Settings", "S_TEXT_LOG"}, {M, 619, "Settings", "S_ITEM_SHARE"},
    {M, 620, "Settings", "S_TEXT_SHARE"}, {M, 621, "Settings", "S_ITEM_SHARE_MP3"},
    {M, 622, "Settings", "S_TEXT_SHARE_MP3"}, {M, 623, "Settings", "S_ITEM_SHARE_AUDIO"},
    {M, 624, "Settings", "S_TEXT_SHARE_AUDIO"}, {M, 625, "Settings", "S_ITEM_SHARE_VIDEO"},
    {M, 626, "Settings", "S_TEXT_SHARE_VIDEO"}, {M, 627, "Settings", "S_ITEM_SHARE_IMAGES"},
    {M, 628, "Settings", "S_TEXT_SHARE_IMAGES"}, {M, 629, "Settings", "S_ITEM_SHARE_APP"},
    {M, 630, "Settings", "S_TEXT_SHARE_APP"}, {M, 631, "Settings", "S_ITEM_SHARE_CD"},
    {M, 632, "Settings", "S_TEXT_SHARE_CD"}, {M, 633, "Settings", "S_ITEM_SHARE_TEXT"},
    {M, 634, "Settings", "S_TEXT_SHARE_TEXT"}, {M, 635, "Settings", "S_ITEM_NAPIGATOR"},
    {M, 636, "Settings", "S_TEXT_NAPIGATOR"}, {M, 637, "Settings", "S_ITEM_SEARCH"},
    {M, 638, "Settings", "S_TEXT_SEARCH"}, {M, 639, "Settings", "S_ITEM_LEVELS"},
    {M, 640, "Settings", "S_TEXT_LEVELS"}, {M, 641, "Settings", "S_ITEM_CHANNELS"},
    {M, 642, "Settings", "S_TEXT_CHANNELS"}, {M, 643, "Settings", "S_ITEM_CONSOLE"},
    {M, 644, "Settings", "S_TEXT_CONSOLE"}, {M, 645, "Settings", "S_ITEM_BLOCKED"},
    {M, 646, "Settings", "S_TEXT_BLOCKED"}, {M, 647, "Settings", "S_ITEM_LINKS"},
    {M, 648, "Settings", "S_TEXT_LINKS"}, {M, 649, "Settings", "S_ITEM_SOCKETS"},
    {M, 650, "Settings", "S_TEXT_SOCKETS"}, {M, 651, "Settings", "S_ITEM_OTHER"},
    {M, 652, "Settings", "S_TEXT_OTHER"}, {M, 653, "Settings", "S_ITEM_REPORT"},
    {M, 654, "Settings", "S_TEXT_REPORT"}, {M, 655, "Settings", "S_ITEM_MINSHARE"},
    {M, 656, "Settings", "S_TEXT_MINSHARE"}, {M, 657, "Settings", "S_ITEM_MOTD"},
    {M, 658, "Settings", "S_TEXT_MOTD"}, {M, 659, "Settings", "S_CAPTION"},
    {M, 660, "Settings", "S_BTN_CHANGE"}, {M, 661, "Settings", "S_BTN_SAVE"},
    {M, 662, "Settings", "S_BTN_RESTORE"}, {M, 663, "Settings", "S_BTN_CLOSE"},
    {M, 664, "Settings", "S_LBL_NOTE"}, {M, 665, "Settings", "S_LBL_CHANGE"},
    {M, 666, "Settings", "S_LBL_SAVE"}, {M, 670, "Settings", "S_ITEM_COLORS"},
    {M, 671, "Settings", "S_TEXT_COLORS"}, {M, 702, "Settings", "S_ITEM_LINKS2"},
    {M, 703, "Settings", "S_TEXT_LINKS2"}, {M, 729, "Settings", "S_ITEM_DAGSTA"},
    {M, 730, "Settings", "S_TEXT_DAGSTA"}, {M, 770, "Settings", "S_ITEM_BLOCKEDMX"},
    {M, 771, "Settings", "S_TEXT_BLOCKEDMX"}, {M, 776, "Settings", "S_ITEM_BLOCKS"},
    {M, 777, "Settings", "S_TEXT_BLOCKS"}, {M, 802, "Settings", "S_ITEM_REMOTE"},
    {M, 803, "Settings", "S_TEXT_REMOTE"}, {M, 821, "Settings", "S_ITEM_CUSTOMBLOCKS"},
    {M, 822, "Settings", "S_TEXT_CUSTOMBLOCKS"}, {M, 851, "Settings", "S_ITEM_FONTS"},
    {M, 852, "Settings", "S_TEXT_FONTS"}, {M, 854, "Settings", "S_ITEM_DYNDNS"},
    {M, 855, "Settings", "S_TEXT_DYNDNS"}, {M, 882, "Settings", "S_ITEM_SCHEDULER"},
    {M, 883, "Settings", "S_TEXT_SCHEDULER"}, {M, 809, "Browse", "BROWSE_FILE"},
    {M, 810, "Browse", "BROWSE_BYTES"}, {M, 811, "Browse", "BROWSE_TIME"},
    {M, 812, "Browse", "BROWSE_BITRATE"}, {M, 813, "Browse", "BROWSE_FREQ"},
    {M, 814, "Browse", "BROWSE_FINISHED"}, {M, 838, "Dyndns", "CHECK"}, {M, 839, "Dyndns", "UPDATE"},
    {M, 840, "Dyndns", "NORESOLVE"}, {M, 841, "Dyndns", "NOCONNECT"}, {M, 842, "Dyndns", "NOSEND"},
    {M, 843, "Dyndns", "NORECEIVE"}, {M, 844, "Dyndns", "BADAUTH"}, {M, 845, "Dyndns", "BADOPTION"},
    {M, 846, "Dyndns", "BADHOST"}, {M, 847, "Dyndns", "UNKNOWNHOST"}, {M, 848, "Dyndns", "HOSTNOTYOURS"},
    {M, 849, "Dyndns", "ABUSE"}, {M, 850, "Dyndns", "ERROR"}, {M, 870, "Timesync", "NORESOLVE"},
    {M, 871, "Timesync", "NOCONNECT"}, {M, 872, "Timesync", "NORECEIVE"}, {M, 881, "Timesync", "CHANGED"},
    {M, 876, "Warnings", "BANS"}, {M, 877, "Warnings", "FRIENDS"}, {M, 878, "Warnings", "FRIENDS2"},
    {M, 879, "Warnings", "BLOCKS"}, {M, 880, "Warnings", "CAPTION"}, {G, 1001, "Settings", "S_SHMAIN_LABEL1"},
    {G, 1002, "Settings", "S_SHMAIN_LABEL3"}, {G, 1003, "Settings", "S_SHMAIN_LABEL4"},
    {G, 1004, "Settings", "S_SHMAIN_LABEL66"}, {G, 1005, "Settings", "S_SHMAIN_LABEL67"},
    {G, 1006, "Settings", "S_SHMAIN_LABEL75"}, {G, 1007, "Settings", "S_SHMAIN_LABEL76"},
    {G, 1008, "Settings", "S_SHMAIN_LBL_HANDLE"}, {G, 1009, "Settings", "S_SHMAIN_LABEL127"},
    {G, 1010, "Settings", "S_SHMAIN_LABEL138"}, {G, 1021, "Settings", "S_SHUSERS_LABEL5"},
    {G, 1022, "Settings", "S_SHUSERS_LABEL9"}, {G, 1023, "Settings", "S_SHUSERS_LABEL12"},
    {G, 1024, "Settings", "S_SHUSERS_LABEL79"}, {G, 1025, "Settings", "S_SHUSERS_LABEL2"},
    {G, 1026, "Settings", "S_SHUSERS_LABEL128"}, {G, 1027, "Settings", "S_SHUSERS_CB_USERS_REG_ONLY"},
    {G, 1028, "Settings", "S_SHUSERS_CB_USERS_REG_ALLOW"},
    {G, 1029, "Settings", "S_SHUSERS_CB_USERS_NOREMOTE"},
    {G, 1030, "Settings", "S_SHUSERS_CB_USERS_REDIRECTCQEX"},
    {G, 1031, "Settings", "S_SHUSERS_CB_USERS_RECONNECT"}, {G, 1041, "Settings", "S_SHLIMITS_LABEL6"},
    {G, 1042, "Settings", "S_SHLIMITS_LABEL7"}, {G, 1043, "Settings", "S_SHLIMITS_LABEL8"},
    {G, 1044, "Settings", "S_SHLIMITS_LABEL99"}, {G, 1045, "Settings", "S_SHLIMITS_LABEL100"},
    {G, 1046, "Settings", "S_SHLIMITS_LABEL10"}, {G, 1047, "Settings", "S_SHLIMITS_LABEL11"},
    {G, 1048, "Settings", "S_SHLIMITS_CB_LIMITS_LIMITSERVERS"},
    {G, 1061, "Settings", "S_SHINTERFACE_LABEL77"}, {G, 1062, "Settings", "S_SHINTERFACE_LABEL78"},
    {G, 1063, "Settings", "S_SHINTERFACE_LABEL152"},
    {G, 1064, "Settings", "S_SHINTERFACE_CB_INTERFACE_STARTUP"},
    {G, 1065, "Settings", "S_SHINTERFACE_CB_INTERFACE_NOSWITCH"},
    {G, 1066, "Settings", "S_SHINTERFACE_CB_INTERFACE_CHATFLASH"},
    {G, 1067, "Settings", "S_SHINTERFACE_CB_INTERFACE_SYSTRAY"},
    {G, 1068, "Settings", "S_SHINTERFACE_CB_INTERFACE_CHATMINI"},
    {G, 1069, "Settings", "S_SHINTERFACE_CB_INTERFACE_WALLOP"},
    {G, 1070, "Settings", "S_SHINTERFACE_CB_INTERFACE_NOCPU"},
    {G, 1071, "Settings", "S_SHINTERFACE_CB_INTERFACE_WALLOPSOUND"},
    {G, 1091, "Settings", "S_SHLOG_CB_LOG_LOGIN"}, {G, 1092, "Settings", "S_SHLOG_CB_LOG_NAPIGATOR"},
    {G, 1093, "Settings", "S_SHLOG_CB_LOG_SEARCH"}, {G, 1094, "Settings", "S_SHLOG_CB_LOG_TRANSFERS"},
    {G, 1095, "Settings", "S_SHLOG_CB_LOG_USERS"}, {G, 1096, "Settings", "S_SHLOG_CB_LOG_SAVE"},
    {G, 1097, "Settings", "S_SHLOG_CB_LOG_SERVERS"}, {G, 1098, "Settings", "S_SHLOG_CB_LOG_SERVERSTATS"},
    {G, 1099, "Settings", "S_SHLOG_CB_LOG_CLEARSERVERSTATS"},
    {G, 1100, "Settings", "S_SHLOG_CB_LOG_CLEARCLIENTSTATS"}, {G, 1101, "Settings", "S_SHLOG_CB_LOG_CONSOLE"},
    {G, 1102, "Settings", "S_SHLOG_CB_LOG_DAGSTA"}, {G, 1103, "Settings", "S_SHLOG_CB_LOG_BROWSE"},
    {G, 1121, "Settings", "S_SHSHARE_LABEL13"}, {G, 1122, "Settings", "S_SHSHARE_LABEL14"},
    {G, 1123, "Settings", "S_SHSHARE_LABEL15"}, {G, 1124, "Settings", "S_SHSHARE_LABEL16"},
    {G, 1125, "Settings", "S_SHSHARE_LABEL101"}, {G, 1126, "Settings", "S_SHSHARE_LABEL149"},
    {G, 1127, "Settings", "S_SHSHARE_LABEL150"}, {G, 1129, "Settings", "S_SHSHARE_CB_SHARE_INFORM"},
    {G, 1130, "Settings", "S_TIMESYNC"}, {G, 1131, "Settings", "S_SHSHARE_CB_SHARE_CHECKDUP"},
    {G, 1132, "Settings", "S_SHSHARE_CB_SHARE_FRIENDADD"}, {G, 1151, "Settings", "S_SHSHAREMP3_LABEL17"},
    {G, 1152, "Settings", "S_SHSHAREMP3_LABEL18"}, {G, 1153, "Settings", "S_SHSHAREMP3_LABEL19"},
    {G, 1154, "Settings", "S_SHSHAREMP3_LABEL20"}, {G, 1155, "Settings", "S_SHSHAREMP3_LABEL45"},
    {G, 1156, "Settings", "S_SHSHAREMP3_LABEL46"}, {G, 1157, "Settings", "S_SHSHAREMP3_CB_MP3_320"},
    {G, 1158, "Settings", "S_SHSHAREMP3_CB_MP3_256"}, {G, 1159, "Settings", "S_SHSHAREMP3_CB_MP3_224"},
    {G, 1160, "Settings", "S_SHSHAREMP3_CB_MP3_192"}, {G, 1161, "Settings", "S_SHSHAREMP3_CB_MP3_160"},
    {G, 1162, "Settings", "S_SHSHAREMP3_CB_MP3_128"}, {G, 1163, "Settings", "S_SHSHAREMP3_CB_MP3_112"},
    {G, 1164, "Settings", "S_SHSHAREMP3_CB_MP3_96"}, {G, 1165, "Settings", "S_SHSHAREMP3_CB_MP3_80"},
    {G, 1166, "Settings", "S_SHSHAREMP3_CB_MP3_64"}, {G, 1167, "Settings", "S_SHSHAREMP3_CB_MP3_56"},
    {G, 1168, "Settings", "S_SHSHAREMP3_CB_MP3_48"}, {G, 1169, "Settings", "S_SHSHAREMP3_CB_MP3_40"},
    {G, 1170, "Settings", "S_SHSHAREMP3_CB_MP3_32"}, {G, 1171, "Settings", "S_SHSHAREMP3_CB_MP3_24"},
    {G, 1172, "Settings", "S_SHSHAREMP3_CB_MP3_0"}, {G, 1191, "Settings", "S_SHSHAREAUDIO_LABEL21"},
    {G, 1192, "Settings", "S_SHSHAREAUDIO_LABEL22"}, {G, 1193, "Settings", "S_SHSHAREAUDIO_LABEL23"},
    {G, 1194, "Settings", "S_SHSHAREAUDIO_LABEL24"}, {G, 1201, "Settings", "S_SHSHAREVIDEO_LABEL25"},
    {G, 1202, "Settings", "S_SHSHAREVIDEO_LABEL26"}, {G, 1203, "Settings", "S_SHSHAREVIDEO_LABEL27"},
    {G, 1204, "Settings", "S_SHSHAREVIDEO_LABEL28"}, {G, 1221, "Settings", "S_SHSHAREIMAGES_LABEL29"},
    {G, 1222, "Settings", "S_SHSHAREIMAGES_LABEL30"}, {G, 1223, "Settings", "S_SHSHAREIMAGES_LABEL31"},
    {G, 1224, "Settings", "S_SHSHAREIMAGES_LABEL32"}, {G, 1241, "Settings", "S_SHSHAREAPPS_LABEL33"},
    {G, 1242, "Settings", "S_SHSHAREAPPS_LABEL34"}, {G, 1243, "Settings", "S_SHSHAREAPPS_LABEL35"},
    {G, 1244, "Settings", "S_SHSHAREAPPS_LABEL36"}, {G, 1261, "Settings", "S_SHSHARECD_LABEL37"},
    {G, 1262, "Settings", "S_SHSHARECD_LABEL38"}, {G, 1263, "Settings", "S_SHSHARECD_LABEL39"},
    {G, 1264, "Settings", "S_SHSHARECD_LABEL40"}, {G, 1281, "Settings", "S_SHSHARETEXT_LABEL41"},
    {G, 1282, "Settings", "S_SHSHARETEXT_LABEL42"}, {G, 1283, "Settings", "S_SHSHARETEXT_LABEL43"},
    {G, 1284, "Settings", "S_SHSHARETEXT_LABEL44"}, {G, 1301, "Settings", "S_SHNAPIGATOR_LABEL61"},
    {G, 1302, "Settings", "S_SHNAPIGATOR_LABEL62"}, {G, 1303, "Settings", "S_SHNAPIGATOR_LABEL63"},
    {G, 1304, "Settings", "S_SHNAPIGATOR_LABEL64"}, {G, 1305, "Settings", "S_SHNAPIGATOR_LABEL65"},
    {G, 1306, "Settings", "S_SHNAPIGATOR_LABEL73"}, {G, 1307, "Settings", "S_SHNAPIGATOR_LABEL97"},
    {G, 1308, "Settings", "S_SHNAPIGATOR_LABEL126"},
    {G, 1309, "Settings", "S_SHNAPIGATOR_BTN_NAPIGATOR_PASSWORD"},
    {G, 1310, "Settings", "S_SHNAPIGATOR_CB_NAPIGATOR_ENABLED"},
    {G, 1311, "Settings", "S_SHNAPIGATOR_BTN_NAPIGATOR_DISCONNECT"},
    {G, 1312, "Settings", "S_SHNAPIGATOR_CB_NAPIGATOR_AUTODISCONNECT"},
    {G, 1331, "Settings", "S_SHSEARCH_LABEL47"}, {G, 1332, "Settings", "S_SHSEARCH_LABEL48"},
    {G, 1333, "Settings", "S_SHSEARCH_LABEL49"}, {G, 1334, "Settings", "S_SHSEARCH_LABEL50"},
    {G, 1335, "Settings", "S_SHSEARCH_LABEL72"}, {G, 1336, "Settings", "S_SHSEARCH_LBL_SEARCH_MAXREMOTE"},
    {G, 1351, "Settings", "S_SHLEVELS_LABEL54"}, {G, 1352, "Settings", "S_SHLEVELS_LABEL55"},
    {G, 1353, "Settings", "S_SHLEVELS_LABEL56"}, {G, 1354, "Settings", "S_SHLEVELS_LABEL57"},
    {G, 1355, "Settings", "S_SHLEVELS_LABEL58"}, {G, 1356, "Settings", "S_SHLEVELS_LABEL59"},
    {G, 1357, "Settings", "S_SHLEVELS_LABEL60"}, {G, 1358, "Settings", "S_SHLEVELS_LABEL102"},
    {G, 1359, "Settings", "S_SHLEVELS_BTN_LEVEL_DEFAULT"}, {G, 1371, "Settings", "S_SHCHANNELS_LABEL52"},
    {G, 1372, "Settings", "S_SHCHANNELS_LABEL53"}, {G, 1373, "Settings", "S_SHCHANNELS_LABEL82"},
    {G, 1374, "Settings", "S_SHCHANNELS_LABEL83"}, {G, 1375, "Settings", "S_SHCHANNELS_LBL_FLOOD1"},
    {G, 1376, "Settings", "S_SHCHANNELS_LBL_FLOOD2"},
    {G, 1377, "Settings", "S_SHCHANNELS_CB_CHANNELS_ALLOWCREATE"},
    {G, 1378, "Settings", "S_SHCHANNELS_CB_CHANNELS_BLOCKCQEX"},
    {G, 1379, "Settings", "S_SHCHANNELS_CB_CHANNELS_OLDWALLOP"},
    {G, 1380, "Settings", "S_SHCHANNELS_CB_CHANNELS_SHOWOPS"},
    {G, 1381, "Settings", "S_SHCHANNELS_CB_CHANNELS_TIMESTAMP"},
    {G, 1382, "Settings", "S_SHCHANNELS_CB_CHANNELS_LOW"},
    {G, 1383, "Settings", "S_SHCHANNELS_CB_CHANNELS_PREVENTSHOUT"},
    {G, 1384, "Settings", "S_SHCHANNELS_CB_CHANNELS_FLOOD_WARN"},
    {G, 1385, "Settings", "S_SHCHANNELS_CB_CHANNELS_FLOODENABLE"},
    {G, 1401, "Settings", "S_SHCONSOLE_LABEL69"}, {G, 1402, "Settings", "S_SHCONSOLE_LABEL70"},
    {G, 1403, "Settings", "S_SHCONSOLE_LABEL71"}, {G, 1404, "Settings", "S_SHCONSOLE_LABEL144"},
    {G, 1405, "Settings", "S_SHCONSOLE_LABEL145"}, {G, 1406, "Settings", "S_SHCONSOLE_LABEL146"},
    {G, 1407, "Settings", "S_SHCONSOLE_LABEL147"}, {G, 1421, "Settings", "S_SHBLOCKED_LABEL68"},
    {G, 1422, "Settings", "S_SHBLOCKED_CB_BLOCK_NAPSTER"},
    {G, 1423, "Settings", "S_SHBLOCKED_CB_BLOCK_AUDIOGNOME"},
    {G, 1424, "Settings", "S_SHBLOCKED_CB_BLOCK_GNOMEPLUS"},
    {G, 1425, "Settings", "S_SHBLOCKED_CB_BLOCK_AMSTER"},
    {G, 1426, "Settings", "S_SHBLOCKED_CB_BLOCK_FILENAVIGATOR"},
    {G, 1427, "Settings", "S_SHBLOCKED_CB_BLOCK_CQEX"},
    {G, 1428, "Settings", "S_SHBLOCKED_CB_BLOCK_SUNSHINEUN"},
    {G, 1429, "Settings", "S_SHBLOCKED_CB_BLOCK_TEKNAP"}, {G, 1430, "Settings", "S_SHBLOCKED_CB_BLOCK_NAP"},
    {G, 1431, "Settings", "S_SHBLOCKED_CB_BLOCK_MACNAP"},
    {G, 1432, "Settings", "S_SHBLOCKED_CB_BLOCK_MP3RAGE"}, {G, 1433, "Settings", "S_SHBLOCKED_CB_BLOCK_XNAP"},
    {G, 1434, "Settings", "S_SHBLOCKED_CB_BLOCK_SPOTLIGHT"},
    {G, 1435, "Settings", "S_SHBLOCKED_CB_BLOCK_NFS"},
    {G, 1436, "Settings", "S_SHBLOCKED_CB_BLOCK_DMNAPSTER"},
    {G, 1437, "Settings", "S_SHBLOCKED_CB_BLOCK_KNAPSTER"},
    {G, 1438, "Settings", "S_SHBLOCKED_CB_BLOCK_LOPSTER"},
    {G, 1439, "Settings", "S_SHBLOCKED_CB_BLOCK_RAPIGATOR"},
    {G, 1440, "Settings", "S_SHBLOCKED_CB_BLOCK_SWAPTOR"},
    {G, 1441, "Settings", "S_SHBLOCKED_CB_BLOCK_OTHER"}, {G, 1442, "Settings", "S_SHBLOCKED_LABEL74"},
    {G, 1443, "Settings", "S_SHBLOCKED_CB_BLOCK_DAGSTA"},
    {G, 1444, "Settings", "S_SHBLOCKED_CB_BLOCK_FLOODSTER"},
    {G, 1445, "Settings", "S_SHBLOCKED_CB_BLOCK_DRUMBEAT"},
    {G, 1446, "Settings", "S_SHBLOCKED_CB_BLOCK_CUSTOMMESSAGE"},
    {G, 1447, "Settings", "S_SHBLOCKED_CB_BLOCK_DEFAULTMESSAGE"},
    {G, 1448, "Settings", "S_SHBLOCKED_CB_BLOCK_NOMESSAGE"},
    {G, 1449, "Settings", "S_SHBLOCKED_LBL_BLOCK_MESSAGE"},
    {G, 1450, "Settings", "S_SHBLOCKED_CB_BLOCK_MLDONKEY"},
    {G, 1451, "Settings", "S_SHBLOCKED_CB_BLOCK_NAPIGATOR"},
    {G, 1452, "Settings", "S_SHBLOCKED_CB_BLOCK_NAP08"},
    {G, 1453, "Settings", "S_SHBLOCKED_CB_BLOCK_OPENNAP"}, {G, 1471, "Settings", "S_SHLINKS_LABEL98"},
    {G, 1472, "Settings", "S_SHLINKS_LABEL139"}, {G, 1473, "Settings", "S_SHLINKS_LABEL141"},
    {G, 1474, "Settings", "S_SHLINKS_LABEL151"}, {G, 1475, "Settings", "S_SHLINKS_CB_LINK_ALL"},
    {G, 1476, "Settings", "S_SHLINKS_CB_LINK_LIST"}, {G, 1477, "Settings", "S_SHLINKS_CB_LINK_LIST2"},
    {G, 1478, "Settings", "S_SHLINKS_CB_LINK_NONE"}, {G, 1479, "Settings", "S_SHLINKS_CB_LINK_HUB"},
    {G, 1480, "Settings", "S_SHLINKS_CB_LINK_SYNCREG"},
    {G, 1481, "Settings", "S_SHLINKS_CB_LINK_NOAUTOCONNECT"},
    {G, 1482, "Settings", "S_SHLINKS_CB_LINK_SYNCBAN"},
    {G, 1483, "Settings", "S_SHLINKS_CB_LINK_RESTRICTOUTGOING"},
    {G, 1484, "Settings", "S_SHLINKS_CB_META_ENABLED"}, {G, 1485, "Settings", "S_SHLINKS_CB_LINK_SYNCBLOCK"},
    {G, 1486, "Settings", "S_SHLINKS_CB_LINK_MAXSERVERS"},
    {G, 1501, "Settings", "S_SHSOCKETS_LBL_SOCKETS_USERS_SEND"},
    {G, 1502, "Settings", "S_SHSOCKETS_LBL_SOCKETS_USERS_RECV"},
    {G, 1503, "Settings", "S_SHSOCKETS_LBL_SOCKETS_SERVERS_SEND"},
    {G, 1504, "Settings", "S_SHSOCKETS_LBL_SOCKETS_SERVERS_RECV"},
    {G, 1505, "Settings", "S_SHSOCKETS_LABEL81"}, {G, 1506, "Settings", "S_SHSOCKETS_CB_SOCKETS_USERS_DEF"},
    {G, 1507, "Settings", "S_SHSOCKETS_CB_SOCKETS_SERVERS_DEF"}, {G, 1521, "Settings", "S_SHREPORT_LABEL148"},
    {G, 1522, "Settings", "S_SHREPORT_CB_REPORT_OLD_ENABLE"}, {G, 1523, "Settings", "S_SHREPORT_LABEL89"},
    {G, 1524, "Settings", "S_SHREPORT_CB_REPORT_NEW_ENABLED"},
    {G, 1525, "Settings", "S_SHREPORT_CB_REPORT_NEW_HIDEHUB"}, {G, 1526, "Settings", "S_SHREPORT_LABEL90"},
    {G, 1527, "Settings", "S_SHREPORT_CB_REPORT_TRUESTATS"}, {G, 1541, "Settings", "S_SHOTHER_LABEL84"},
    {G, 1542, "Settings", "S_SHOTHER_CB_ANN_ENABLE"}, {G, 1543, "Settings", "S_SHOTHER_LABEL85"},
    {G, 1544, "Settings", "S_SHOTHER_LABEL86"}, {G, 1545, "Settings", "S_SHOTHER_LABEL87"},
    {G, 1546, "Settings", "S_SHOTHER_LABEL88"}, {G, 1561, "Settings", "S_SHMINSHARE_LABEL91"},
    {G, 1562, "Settings", "S_SHMINSHARE_LABEL92"}, {G, 1563, "Settings", "S_SHMINSHARE_LABEL93"},
    {G, 1564, "Settings", "S_SHMINSHARE_LABEL94"}, {G, 1565, "Settings", "S_SHMINSHARE_LABEL95"},
    {G, 1566, "Settings", "S_SHMINSHARE_CB_MINSHARE_BAN"},
    {G, 1567, "Settings", "S_SHMINSHARE_CB_MINSHARE_ONLYFULL"},
    {G, 1568, "Settings", "S_SHMINSHARE_CB_MINSHARE_BANIP"},
    {G, 1569, "Settings", "S_SHMINSHARE_CB_MINSHARE_KILLMAX"},
    {G, 1570, "Settings", "S_SHMINSHARE_CB_MINSHARE_KICKCHAT"},
    {G, 1571, "Settings", "S_SHMINSHARE_CB_MINSHARE_WALLOP"}, {G, 1591, "Settings", "S_SHMOTD_LABEL96"},
    {G, 1601, "Settings", "S_SHCOLORS_LABEL104"}, {G, 1602, "Settings", "S_SHCOLORS_LABEL105"},
    {G, 1603, "Settings", "S_SHCOLORS_LABEL106"}, {G, 1604, "Settings", "S_SHCOLORS_LABEL107"},
    {G, 1605, "Settings", "S_SHCOLORS_LABEL108"}, {G, 1606, "Settings", "S_SHCOLORS_LABEL109"},
    {G, 1607, "Settings", "S_SHCOLORS_LABEL110"}, {G, 1608, "Settings", "S_SHCOLORS_LABEL111"},
    {G, 1609, "Settings", "S_SHCOLORS_LABEL112"}, {G, 1610, "Settings", "S_SHCOLORS_LABEL113"},
    {G, 1611, "Settings", "S_SHCOLORS_LABEL114"}, {G, 1612, "Settings", "S_SHCOLORS_LABEL115"},
    {G, 1613, "Settings", "S_SHCOLORS_LABEL116"}, {G, 1614, "Settings", "S_SHCOLORS_LABEL117"},
    {G, 1615, "Settings", "S_SHCOLORS_LABEL118"}, {G, 1616, "Settings", "S_SHCOLORS_LABEL119"},
    {G, 1617, "Settings", "S_SHCOLORS_LABEL120"}, {G, 1618, "Settings", "S_SHCOLORS_LABEL121"},
    {G, 1619, "Settings", "S_SHCOLORS_LABEL122"}, {G, 1620, "Settings", "S_SHCOLORS_LABEL123"},
    {G, 1621, "Settings", "S_SHCOLORS_LABEL124"}, {G, 1622, "Settings", "S_SHCOLORS_LABEL125"},
    {G, 1623, "Settings", "S_SHCOLORS_LABEL136"}, {G, 1624, "Settings", "S_SHCOLORS_LABEL51"},
    {G, 1625, "Settings", "S_SHCOLORS_BTN_COLORS_DEFAULT"}, {G, 1641, "Settings", "S_SHLINKS2_LABEL80"},
    {G, 1642, "Settings", "S_SHLINKS2_CB_LINK2_LAGNOSEARCH"},
    {G, 1643, "Settings", "S_SHLINKS2_CB_LINK2_LAGNOSEARCHREQ"},
    {G, 1644, "Settings", "S_SHLINKS2_CB_LINK2_LAGNOBROWSE"},
    {G, 1645, "Settings", "S_SHLINKS2_CB_LINK2_LAGNOBROWSEREQ"}, {G, 1661, "Settings", "S_SHDAGSTA_LABEL103"},
    {G, 1662, "Settings", "S_SHDAGSTA_LABEL129"}, {G, 1663, "Settings", "S_SHDAGSTA_LABEL130"},
    {G, 1664, "Settings", "S_SHDAGSTA_LABEL131"}, {G, 1665, "Settings", "S_SHDAGSTA_LABEL132"},
    {G, 1666, "Settings", "S_SHDAGSTA_LABEL133"}, {G, 1667, "Settings", "S_SHDAGSTA_LABEL134"},
    {G, 1668, "Settings", "S_SHDAGSTA_LABEL135"}, {G, 1669, "Settings", "S_SHDAGSTA_LABEL137"},
    {G, 1670, "Settings", "S_SHDAGSTA_BTN_DAGSTA_PASSWORD"},
    {G, 1671, "Settings", "S_SHDAGSTA_CB_DAGSTA_ENABLED"},
    {G, 1672, "Settings", "S_SHDAGSTA_BTN_DAGSTA_DISCONNECT"},
    {G, 1673, "Settings", "S_SHDAGSTA_CB_DAGSTA_AUTODISCONNECT"},
    {G, 1691, "Settings", "S_SHBLOCKEDWINMX_LBL_BLOCKMX_PERCENTAGE"},
    {G, 1692, "Settings", "S_SHBLOCKEDWINMX_LABEL140"}, {G, 1693, "Settings", "S_SHBLOCKEDWINMX_LABEL142"},
    {G, 1694, "Settings", "S_SHBLOCKEDWINMX_LABEL143"},
    {G, 1695, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_NORMAL"},
    {G, 1696, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_LIMIT"},
    {G, 1697, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_DETECT"},
    {G, 1698, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_JAP"},
    {G, 1699, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_PONG"},
    {G, 1700, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_BAN"},
    {G, 1711, "Settings", "S_SHBLOCKS_CB_BLOCKS_ALLOW_SHARE"},
    {G, 1712, "Settings", "S_SHBLOCKS_CB_BLOCKS_ALLOW_SHARE_ADMINS"},
    {G, 1713, "Settings", "S_SHBLOCKS_CB_BLOCKS_CHECKMODS"},
    {G, 1732, "Settings", "S_SHLINKS_CB_LINK_MAXHUBUSERS"},
    {G, 1734, "Settings", "S_SHLINKS_CB_LINK_SYNCCHMOTD"},
    {G, 1735, "Settings", "S_SHBLOCKEDWINMX_CB_BLOCKMX_VERTHREE"},
    {G, 1736, "Settings", "S_SHINTERFACE_CB_INTERFACE_RESTART"},
    {G, 1737, "Settings", "S_SHINTERFACE_CB_INTERFACE_RESTARTSOUND"},
    {G, 1738, "Settings", "S_SHINTERFACE_CB_INTERFACE_AUTOLINKDELAY"},
    {G, 1739, "Settings", "S_SHINTERFACE_LABEL155"}, {G, 1740, "Settings", "S_SHOTHER_CB_ANN_RANDOM"},
    {G, 1741, "Settings", "S_SHOTHER_LABELGB1"}, {G, 1742, "Settings", "S_SHREPORT_LABELGB1"},
    {G, 1743, "Settings", "S_SHREPORT_LABELGB2"}, {G, 1744, "Settings", "S_SHLOG_CB_LOG_LSEARCH"},
    {G, 1745, "Settings", "S_SHLOG_CB_LOG_RSEARCH"}, {G, 1746, "Settings", "S_SHREMOTE_LABEL153"},
    {G, 1747, "Settings", "S_SHREMOTE_LABEL154"}, {G, 1748, "Settings", "S_SHREMOTE_CB_REBOOT"},
    {G, 1749, "Settings", "S_SHREMOTE_CB_SERVERPASS"}, {G, 1750, "Settings", "S_SHREMOTE_CB_ALLOWED"},
    {G, 1751, "Settings", "S_SHREMOTE_CB_SHUTDOWN"}, {G, 1752, "Settings", "INVALIDNICK3"},
    {G, 1753, "Settings", "S_SHLINKS2_CB_LINK2_BANCONNUPDATE"},
    {G, 1754, "Settings", "S_SHBLOCKED_CB_CUSTOMBLOCKS_NOFRIENDS"},
    {G, 1755, "Settings", "S_CB_CONSOLE_PM_TIMESTAMP"},
    {G, 1756, "Settings", "S_SHINTERFACE_BUTTON_INTERFACE_SHUTDOWN"},
    {G, 1757, "Settings", "S_SHINTERFACE_BUTTON_INTERFACE_MINIMIZE"}, {G, 1758, "Settings", "S_SHFONTS8"},
    {G, 1759, "Settings", "S_SHFONTS10"}, {G, 1760, "Settings", "S_SHFONTS12"},
    {G, 1761, "Settings", "S_SHFONTS14"}, {G, 1762, "Settings", "S_SHFONTS_MAIN"},
    {G, 1763, "Settings", "S_SHFONTS_CHANNELS"}, {G, 1764, "Settings", "S_SHFONTS_CHAT"},
    {G, 1765, "Settings", "S_SHFONTS_WHOIS"}, {G, 1766, "Settings", "S_SHFONTS_BROWSE"},
    {G, 1767, "Settings", "S_SHFONTS_MENU"}, {G, 1768, "Settings", "S_SHFONTS_OTHER"},
    {G, 1769, "Settings", "S_SHFONTS_LABEL157"}, {G, 1770, "Settings", "S_SHINTERFACE_LABEL165"},
    {G, 1771, "Settings", "S_SHINTERFACE_CB_LAGMETER"}, {G, 1772, "Settings", "S_SHSHARE_CB_EXTCHARBLOCK"},
    {G, 1773, "Settings", "S_SHSHARE_CB_BLOCKMXINC"}, {G, 1774, "Settings", "S_SHSHARE_CB_BLOCKFAKEEXT"},
    {G, 1775, "Settings", "S_SHUSERS_CB_FORCEPASS"}, {G, 1776, "Settings", "S_SHLOG_CB_PM"},
    {G, 1777, "Settings", "S_SHMINSHARE_LABEL166"}, {G, 1778, "Settings", "S_SHMINSHARE_CB_MINSHAREAND"},
    {G, 1779, "Settings", "S_SHMINSHARE_CB_MINSHAREOR"}, {G, 1780, "Settings", "S_SHDYNDNS_LABEL167"},
    {G, 1781, "Settings", "S_SHDYNDNS_LABEL169"}, {G, 1782, "Settings", "S_SHDYNDNS_CB_WILDCARD"},
    {G, 1783, "Settings", "S_SHDYNDNS_CB_ENABLED"}, {G, 1784, "Settings", "S_SHDYNDNS_LABEL170"},
    {G, 1785, "Settings", "S_SHDYNDNS_CB_BACKUPMX"}, {G, 1786, "Settings", "S_SHDYNDNS_CB_OFFLINE"},
    {G, 1787, "Settings", "S_SHDYNDNS_CB_DYNAMIC"}, {G, 1788, "Settings", "S_SHDYNDNS_CB_STATIC"},
    {G, 1789, "Settings", "S_SHDYNDNS_CB_CUSTOM"}, {G, 1790, "Settings", "S_SHUSERS_CB_RECON60"},
    {G, 1791, "Settings", "S_SHUSERS_CB_RECON180"}, {G, 1792, "Settings", "S_SHUSERS_LABEL173"},
    {G, 1793, "Settings", "S_SHSEARCH_LABEL172"}, {G, 1794, "Settings", "S_SHSEARCH_CB_NOBROWSE"},
    {G, 1795, "Settings", "S_SHCONSOLE_PRIVATE"}, {G, 1796, "Settings", "S_SHINTERFACE_LABEL174"},
    {G, 1797, "Settings", "S_SHLINKS2_CB_DISABLEAUTOLINK"}, {G, 1798, "Settings", "S_SHMINSHARE_LABEL175"},
    {G, 1799, "Settings", "S_SHCHANNELS_SYNCHELP"}, {G, 1800, "Settings", "S_SHLINKS_CB_MAXHUBUSERS"},
    {G, 1801, "Settings", "S_SHLINKS_LABEL177"}, {G, 1802, "Settings", "S_SHOTHER_CB_TIMESYNC_ENABLE"},
    {G, 1803, "Settings", "S_SHSHARE_LABEL176"}, {G, 1804, "Settings", "S_SHLINKS2_LABEL178"},
    {G, 1805, "Settings", "S_SHCHANNELS_LABEL179"}, {G, 1806, "Settings", "S_SHCHANNELS_RB_BISYNC"},
    {G, 1807, "Settings", "S_SHCHANNELS_RB_UNISYNC"}, {G, 1808, "Settings", "S_SHLINKS2_CB_IMPORTFRIENDS"},
    {G, 1809, "Settings", "S_SHLINKS2_CB_EXPORTFRIENDS"}, {G, 1810, "Settings", "S_HELP"},
    {G, 1811, "Settings", "S_SHSCHEDULER_LABEL180"}, {G, 1812, "Settings", "S_SHSCHEDULER_LABEL181"},
    {G, 1813, "Settings", "S_SHSCHEDULER_LABEL182"}, {G, 1814, "Settings", "S_SHSCHEDULER_LABEL183"},
    {G, 1815, "Settings", "S_SHCOLORS_LABEL184"}, {G, 1816, "Settings", "S_SHLINKS_CB_CLONEKILLER"},
    {G, 1731, "Font", "FONT_CHARSET"}, {G, 1733, "Font", "FONT_NAME"},
};

// Rows read from the message file, in the same layout as the table above. A section and key may
// occur in both tables, because each table is read against its own file: "Version" and "BUILD"
// fill 782 from the language file and 783 from this one, and "Channels" and "CHTOPIC" fill 294 and
// 705. Moving a row from one table to the other therefore changes which file has to contain it.
// The order of the rows does not matter as long as each number occurs once.
static constexpr TTextKey MessageFileKeyTable[] = {
    {M, 783, "Version", "BUILD"}, {F, 3, "", "Invalid command [$1]"}, {F, 4, "", "wrong number of arguments"},
    {F, 5, "", "Permission denied"}, {F, 6, "", "Not logged in"}, {F, 7, "", "Already logged in"},
    {F, 8, "", "No such user"}, {F, 9, "", "user is not online"}, {M, 10, "Main", "REMOTE"},
    {M, 11, "Main", "GHOST"}, {M, 12, "Main", "INVALIDNICK"}, {M, 13, "Main", "INVALIDPASS"},
    {M, 14, "Main", "REGISTERED"}, {F, 15, "", "This server is full ($1 users)"}, {M, 16, "Main", "INVSPEED"},
    {M, 17, "Main", "REGISTEREDONLY"}, {F, 20, "", "Server $1 set your user level to $2 ($3)"},
    {F, 22, "", "You are banned: $1"}, {F, 24, "", "Too many users from the same IP"},
    {M, 39, "Main", "INVALIDLEVEL"}, {F, 40, "", "$1 set $2's user level to $3 ($4)."},
    {F, 41, "", "$1 changed your level to $2 ($3)."}, {M, 44, "Main", "KICK"},
    {F, 45, "", "$1 nuked $2's account: $3"}, {M, 54, "Main", "MEMORYLIMIT"},
    {F, 63, "", "Both users are behind a firewall"}, {F, 64, "", "$1 $2 ($3) is browsing your shared files."},
    {F, 97, "", "no such channel"}, {F, 98, "", "already banned"}, {M, 101, "Main", "TOOMUCHMX"},
    {F, 102, "", "$1 $2 ($3) has requested your IP address."},
    {F, 103, "", "$1 $2 ($3) has requested your information."},
    {F, 105, "", "Server $1 set $2's user level to $3 ($4)."}, {M, 106, "Main", "FRIENDLOGIN"},
    {M, 107, "Main", "ITEMSLISTED"}, {M, 112, "Main", "MUZZLE1"}, {M, 113, "Main", "UNMUZZLE1"},
    {M, 114, "Main", "MUZZLE3"}, {M, 115, "Main", "UNMUZZLE3"}, {M, 116, "Main", "MUZZLE"},
    {M, 117, "Main", "FLOODMUZZLE"}, {M, 118, "Main", "UNMUZZLE"}, {M, 119, "Main", "MUZZLEEXPIRE"},
    {M, 120, "Main", "CANTTALK"}, {F, 121, "", "$1 changed $2's speed to $3."},
    {M, 122, "Main", "ERRCLOAKED"}, {M, 123, "Main", "ERRUNCLOAK"}, {M, 124, "Main", "CLOAKED"},
    {M, 125, "Main", "UNCLOAKED"}, {F, 126, "", "$1 changed $2's password: $3"}, {M, 131, "Main", "NOVAR"},
    {M, 132, "Main", "BADVAR"}, {M, 133, "Main", "CHANGEVAR"}, {M, 188, "Main", "USERSERVER"},
    {M, 189, "Main", "REGEXISTS"}, {M, 190, "Main", "REGOK2"}, {M, 193, "Main", "INVALIDNICK2"},
    {M, 213, "Main", "ADDFRIEND"}, {M, 214, "Main", "REMOVEFRIEND"}, {M, 217, "Main", "CLIENTBLOCK"},
    {M, 324, "Main", "LINKED"}, {M, 325, "Main", "LINKREQ"}, {M, 342, "Main", "DELINK"},
    {M, 343, "Main", "LINKERRRESOLVE"}, {M, 344, "Main", "LINKERRCONNECT"}, {M, 345, "Main", "LINKCONNECTED"},
    {M, 346, "Main", "LINKBADVERSION"}, {M, 347, "Main", "LINKBADVERSION2"}, {M, 348, "Main", "LINKNOLIST"},
    {M, 349, "Main", "LINKNOLIST2"}, {M, 350, "Main", "LINKLOGGED"}, {M, 351, "Main", "LINKLOGGED2"},
    {M, 352, "Main", "LINKLOGGING"}, {M, 353, "Main", "LINKLOGGING2"}, {M, 354, "Main", "LINKNOLINK"},
    {M, 355, "Main", "LINKNOLINK2"}, {M, 356, "Main", "LINKINVHANDLE"}, {M, 357, "Main", "LINKINVHANDLE2"},
    {M, 358, "Main", "LINKINVHANDLE3"}, {M, 359, "Main", "LINKINVIP"}, {M, 360, "Main", "LINKINVIP2"},
    {M, 361, "Main", "LINKERRLOGIN"}, {M, 362, "Main", "DELINKHUB"}, {M, 363, "Main", "LINKINVPASS"},
    {M, 364, "Main", "LINKINVPASS2"}, {M, 365, "Main", "LINKSRVLOGGED"}, {M, 366, "Main", "LINKSRVLOGGED2"},
    {M, 367, "Main", "LINKLOGINERR"}, {M, 369, "Main", "LINKINVCONSOLE"}, {M, 372, "Main", "NOSUCHSERVER"},
    {M, 373, "Main", "CANTDELINK"}, {M, 374, "Main", "DELINKREQ"}, {M, 378, "Main", "LINKSRVLOGGED3"},
    {M, 379, "Main", "INVLINKHANDLE"}, {M, 380, "Main", "LINKINVHANDLE4"}, {M, 382, "Main", "DELINK2"},
    {M, 424, "Main", "REMOVESERVER"}, {M, 425, "Main", "CANTREMOVE"}, {M, 426, "Main", "LINKREQ2"},
    {M, 465, "Main", "NUKEMSG"}, {M, 466, "Main", "KICKMSG"}, {M, 467, "Main", "KICKMSG2"},
    {M, 491, "Main", "MINSHARE"}, {M, 493, "Main", "MINSHARE_REASON"},
    {F, 494, "", "extension $1 not allowed"}, {M, 497, "Main", "MINSHARE3"},
    {M, 499, "Main", "MINSHARE_REASON2"}, {M, 503, "Main", "BLOCKEDWINMX"},
    {M, 504, "Main", "REASON_WINMXBAN"}, {M, 525, "Main", "BANEXPCHANGE"},
    {M, 526, "Main", "BANREASONCHANGE"}, {M, 596, "Main", "BANNED3"}, {M, 598, "Main", "BANDWIDTHLIMIT"},
    {M, 699, "Main", "ACCESSREG"}, {M, 700, "Main", "LINKNOLIST3"}, {M, 701, "Main", "LINKNOLIST1"},
    {M, 704, "Main", "OUTGOINGRESTRICTED"}, {F, 706, "", "reconnecting too fast"},
    {M, 724, "Main", "LINKINVCONSOLE2"}, {M, 725, "Main", "LINKINVCONSOLE3"},
    {F, 743, "", "browse failed: no such user"}, {F, 744, "", "permission denied: you are a leech"},
    {F, 745, "", "Both you and $1 are firewalled; you cannot browse or download from them."},
    {F, 746, "", "user $1 is not online"}, {M, 747, "Main", "LINKING"}, {M, 748, "Main", "INVALIDSOFTWARE"},
    {M, 749, "Main", "ALREADYREGISTERED"}, {M, 752, "Main", "CANTKILL"}, {M, 753, "Main", "KILLSERVER"},
    {M, 762, "Main", "SHAREFILESFIRST"}, {M, 763, "Main", "SHAREMEGSFIRST"},
    {F, 778, "", "Someone ($1,$2) is trying to use your nic"}, {M, 785, "Main", "FLOODMUZZLE3"},
    {F, 786, "", "$1 unregistered $2's account: $3"}, {M, 798, "Main", "LINKMAXSERVERS"},
    {M, 799, "Main", "LINKMAXSERVERS2"}, {F, 800, "", "server $1 is not online"},
    {F, 801, "", "$1 is unknown"}, {F, 804, "", "That function is disabled"},
    {F, 815, "", "Server will auto-restart in 1 minute"}, {F, 823, "", "You cannot browse yourself."},
    {F, 836, "", "incomplete files not allowed"}, {M, 837, "Main", "CHANGEAUTOLINK"},
    {M, 868, "Main", "LINKMAXHUBUSERS"}, {M, 869, "Main", "LINKMAXHUBUSERS2"},
    {M, 886, "Main", "REMOVEFRIEND2"},
    {F, 887, "", "This server takes no more logins this minute, please try again later"},
    {M, 90, "Channels", "CHANNELMODERATED"},
    {M, 91, "Channels", "CHANNELOPERATOR"}, {M, 92, "Channels", "CHANNELOPERATOR2"},
    {M, 93, "Channels", "INVALIDCHANNEL"}, {M, 94, "Channels", "NOCREATE"},
    {M, 95, "Channels", "CHANNELLIMIT2"}, {M, 96, "Channels", "CHANNELLIMIT"},
    {M, 99, "Channels", "CHBANNED"}, {M, 100, "Channels", "CHUNBANNED"}, {M, 110, "Channels", "CHJOINED"},
    {M, 111, "Channels", "INVITE"}, {M, 127, "Channels", "CLEARCHANNEL"}, {M, 128, "Channels", "CHLEVEL"},
    {M, 129, "Channels", "LIMIT"}, {M, 130, "Channels", "CHKICK"}, {M, 191, "Channels", "CHANOP"},
    {M, 192, "Channels", "CHNOOPS"}, {M, 194, "Channels", "CHANOP2"}, {M, 195, "Channels", "CHANOP3"},
    {M, 196, "Channels", "CHANDEOP"}, {M, 197, "Channels", "CHANDEOP2"}, {M, 198, "Channels", "CHANDEOP3"},
    {M, 199, "Channels", "CHANDEOP4"}, {M, 200, "Channels", "DROPCHANNEL"},
    {M, 201, "Channels", "UNKNOWNCHMODE"}, {M, 203, "Channels", "NOMODERATE"}, {M, 204, "Channels", "VOICE"},
    {M, 205, "Channels", "VOICE2"}, {M, 206, "Channels", "VOICE3"}, {M, 207, "Channels", "VOICE4"},
    {M, 208, "Channels", "DEVOICE"}, {M, 209, "Channels", "DEVOICE2"}, {M, 210, "Channels", "DEVOICE3"},
    {M, 211, "Channels", "DEVOICE4"}, {M, 212, "Channels", "DEVOICE5"}, {M, 215, "Channels", "CHLIMIT"},
    {M, 216, "Channels", "CHLEVEL2"}, {M, 298, "Channels", "CHCREATED"}, {M, 375, "Channels", "VOICE5"},
    {M, 376, "Channels", "VOICE6"}, {M, 377, "Channels", "CHANOP4"}, {M, 667, "Channels", "FLOODWARN"},
    {M, 668, "Channels", "FLOODMUZZLE1"}, {M, 669, "Channels", "FLOODMUZZLE2"},
    {M, 705, "Channels", "CHTOPIC"}, {M, 46, "Share", "SHARE_SHORT"}, {M, 47, "Share", "SHARE_BITRATE"},
    {M, 48, "Share", "SHARE_FREQ"}, {M, 49, "Share", "SHARE_ERROR"}, {M, 50, "Share", "SHARE_TIME"},
    {M, 51, "Share", "SHARE_LIMIT"}, {M, 52, "Share", "SHARE_TOTAL_LIMIT"},
    {M, 53, "Share", "SHARE_MEMORY_LIMIT"}, {M, 55, "Share", "SHARE_SMALL"}, {M, 56, "Share", "SHARE_LARGE"},
    {M, 57, "Share", "NOSHARE_BITRATE"}, {M, 58, "Share", "SHARE_10300"},
};
// clang-format on

const std::span<const TTextKey> LanguageFileKeys{LanguageFileKeyTable};
// The spans refer to the static arrays without copying them, so they stay valid for the whole run
// and their length follows when a row is added. They also let LoadTextFile take either table
// through one parameter type, though the two arrays differ in length.
const std::span<const TTextKey> MessageFileKeys{MessageFileKeyTable};

// Guards the three table pointers and every entry: writers (the loader, on the GUI thread) hold it
// exclusively, readers on any thread hold it shared while they copy an entry out. Writers go first, so
// a steady stream of readers cannot hold a language change off.
static pthread_rwlock_t TextLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// Holds TextLock for the length of a scope, so an early return or an exception releases it too.
// The lock is of the kind that lets waiting writers go first and does not allow nested shared
// locking: a thread that holds it shared and asks again can wait forever behind a writer that is
// itself waiting for the first hold. Code under a guard must therefore not call a getter or setter
// of this file. PutAll takes no lock for that reason.
class TTextLockGuard {
public:
  // True asks for the exclusive hold, needed to change an entry or a table pointer. False asks for
  // the shared hold, which several readers can have at once. The call blocks until the lock is
  // granted.
  explicit TTextLockGuard(bool Exclusive) {
    Exclusive ? pthread_rwlock_wrlock(&TextLock) : pthread_rwlock_rdlock(&TextLock);
  }
  // One unlock call serves both modes, since the pthread lock itself knows how it is held. That is
  // why the guard need not remember what the constructor was given.
  ~TTextLockGuard() { pthread_rwlock_unlock(&TextLock); }
  // A copied guard would unlock a second time for a single lock call, so copying is ruled out at
  // compile time.
  TTextLockGuard(const TTextLockGuard &) = delete;
  TTextLockGuard &operator=(const TTextLockGuard &) = delete;
};

// Null until CreateLangTables has run and again after FreeLangTables. The three pointers are set
// and cleared together under the exclusive lock, so a test of one of them under the lock answers
// for the others as well. This table also supplies the fallback text when SetLangEntry finds no
// key in the file.
static TMyStringList *MsgTable = nullptr;
// Holds the GUI texts and, through PutAll, the messages too. GuiTableSize therefore has to exceed
// both the highest GUI number, 1816, and the highest message number, 887.
static TMyStringList *GuiTable = nullptr;
// Has the same size as MsgTable and is written only through PutAll, together with it, so at each
// number the two hold the same text. GetThreadMsg and its variants read from here.
static TMyStringList *ThreadMsgTable = nullptr;

// Builds a table in which the numbers 0 to Size - 1 exist from the start. The setters replace
// entries by number and do not append, so the slots must be there before the first file is read. A
// number that no row fills keeps the word "undefined", which makes a forgotten text visible on
// screen instead of leaving a blank. The caller owns the table and gives it back through
// FreeStringList.
static TMyStringList *NewTextTable(int32_t Size) {
  TMyStringList *Table = NewStringList();
  // The final size is known here, so room is asked for once, ahead of the many Add calls below.
  Table->SetCapacity(Size);
  // One Add for each number: a Size of 3 gives the entries 0, 1 and 2. This count is what makes
  // the range test in ReadEntry match the table.
  for (int32_t I = 0; I < Size; I++)
    Table->Add("undefined");
  // No lock is needed up to this point, because no other thread knows of the table until
  // CreateLangTables stores its pointer.
  return Table;
}

// Makes fresh tables, swaps them in and frees those they replace. It may be called again while
// other threads read: they see either the old set or the new one, since the three pointers change
// under a single exclusive hold. After the call each entry reads "undefined" until LoadLanguage
// fills it, so a second call also drops the texts of the language loaded before.
void CreateLangTables() {
  // Declared outside the block so that the old pointers outlive the lock and can be freed after it
  // has been released. On the first call they are null and are handed to FreeStringList as they
  // are.
  std::array<TMyStringList *, 3> Old;
  {
    // Filling the tables takes many Add calls, so it is done before the lock is taken and readers
    // are not held up by it. The order in this array, messages, GUI, thread messages, has to match
    // the order in which the pointers are assigned below.
    std::array<TMyStringList *, 3> New = {NewTextTable(MsgTableSize), NewTextTable(GuiTableSize),
                                          NewTextTable(MsgTableSize)};
    // The guard lives until the closing brace of the block, so the lock covers the exchange of
    // pointers but neither the building before it nor the freeing after it.
    TTextLockGuard Lock(true);
    // The old pointers must be saved before the next three lines overwrite them, otherwise the
    // replaced tables could no longer be freed.
    Old = {MsgTable, GuiTable, ThreadMsgTable};
    MsgTable = New[0];
    GuiTable = New[1];
    ThreadMsgTable = New[2];
  }
  // Freeing after the unlock is possible because readers look a pointer up and copy the text under
  // one shared hold. Once the exclusive hold had been granted no reader was still inside an old
  // table, and later readers find the new pointers.
  for (TMyStringList *Table : Old)
    FreeStringList(Table);
}

// Takes the tables out of use and frees them. Getters called afterwards return an empty string and
// setters do nothing, so a thread that is still finishing its work can ask for a text without
// touching freed memory. A second call finds null pointers and passes those on. CreateLangTables
// can be called afterwards to start again.
void FreeLangTables() {
  std::array<TMyStringList *, 3> Old;
  {
    // The exclusive hold waits for readers that are in the middle of copying an entry. Without it
    // a table could be freed under them.
    TTextLockGuard Lock(true);
    Old = {MsgTable, GuiTable, ThreadMsgTable};
    // The pointers are cleared under the lock and before the tables are freed. This is what makes
    // the null tests in ReadEntry and in the setters sufficient.
    MsgTable = GuiTable = ThreadMsgTable = nullptr;
  }
  for (TMyStringList *Table : Old)
    FreeStringList(Table);
}

// The caller holds TextLock exclusively and has checked that the tables exist.
static void PutAll(int32_t Index, const std::string &Text) {
  // The same number is written in three tables of two sizes, so it has to lie below both
  // MsgTableSize and GuiTableSize. No range test is made here; the numbers come from the key
  // tables. As the three writes happen under one hold, a reader does not find the new text in one
  // table and the old one in another.
  MsgTable->Put(Index, Text);
  GuiTable->Put(Index, Text);
  ThreadMsgTable->Put(Index, Text);
}

// Stores the file's text for a key, or keeps what is there when the key is missing, because the
// current entry is passed as the default. That makes files stack: if the first file gives "Cancel"
// for entry 187 and a second file has no such key, the lookup returns "Cancel" and it is written
// back unchanged. It also means that a key missing from a newly chosen language keeps the text
// loaded before it.
void SetLangEntry(const TIniFile &Ini, int32_t Index, std::string_view Section, std::string_view Key) {
  // Reading the current text and writing the new one must be a single step, so the exclusive hold
  // is taken before the Get. It is taken anew for each entry, which lets readers in between two
  // entries. During a language change they may therefore see some texts already new and others
  // still old.
  TTextLockGuard Lock(true);
  // A call before CreateLangTables or after FreeLangTables is ignored without an error. MsgTable
  // stands for all three tables here, and it also supplies the default. ReadString returns a
  // string of its own, so the text given to PutAll does not depend on the entry being overwritten.
  if (MsgTable)
    PutAll(Index, Ini.ReadString(Section, Key, MsgTable->Get(Index)));
}

// Works like SetLangEntry, but both the default and the result concern GuiTable alone. A text set
// this way is found by GetGuiText and its variants, whereas GetMsg and GetThreadMsg do not see it.
void SetGuiEntry(const TIniFile &Ini, int32_t Index, std::string_view Section, std::string_view Key) {
  TTextLockGuard Lock(true);
  // GuiTable is tested because it is the table used here; it is null exactly when the other two
  // are.
  if (GuiTable)
    GuiTable->Put(Index, Ini.ReadString(Section, Key, GuiTable->Get(Index)));
}

// Stores a text that comes with the program in all three tables and replaces whatever was there.
// It takes no ini object, so the outcome is the same whether or not the file exists.
void SetFixedEntry(int32_t Index, std::string_view Text) {
  TTextLockGuard Lock(true);
  // PutAll wants a std::string and a string_view does not convert to one by itself, hence the
  // explicit copy. The view has to be valid only for the length of this call.
  if (MsgTable)
    PutAll(Index, std::string(Text));
}

// A file that is missing reads as empty; anything that goes wrong ends this file's part silently and
// leaves what was filled so far.
static void LoadTextFile(const std::string &FileName, std::span<const TTextKey> Keys) {
  // Reading the file and storing the entries are both covered, so a failure in either ends this
  // file and LoadLanguage goes on with the next. The caller is not told. Rows after the point of
  // failure keep their earlier text, and that includes the built-in texts that stand later in the
  // table.
  try {
    // The whole file is read and split up here, before the first setter takes TextLock. Readers of
    // texts are therefore not kept waiting for the disk.
    TIniFile Ini(FileName);
    // The key table drives the walk, not the file: keys in the file that no row names are ignored,
    // and rows whose key is absent fall back on the current entry. Section names are matched with
    // A..Z folded, which is why row 765 can say "Hotlist" while its neighbours say "HotList" and
    // still reach the same section.
    for (const TTextKey &K : Keys) {
      // The kind decides which tables are written and whether the file is asked at all. A new kind
      // needs its own case here, because there is no default branch and its rows would be passed
      // over.
      switch (K.Kind) {
      case TTextKind::Message:
        SetLangEntry(Ini, K.Index, K.Section, K.Key);
        break;
      case TTextKind::Gui:
        SetGuiEntry(Ini, K.Index, K.Section, K.Key);
        break;
      case TTextKind::Fixed:
        // For this kind the key field is the text, not a name to look up, so it is passed where
        // the other cases pass a section and a key.
        SetFixedEntry(K.Index, K.Key);
        break;
      }
    }
  } catch (const std::exception &) {
  }
}

// The program's own folder holds the texts of its build; a file of the same name in AppDir is read over
// them. So a fresh directory speaks out of the box, an operator's file wins key by key, and a key that
// an older copy in AppDir lacks (a text added by a later build) still reads right.
static void LoadShippedAndOwn(const std::string &Name, std::span<const TTextKey> Keys) {
  // Kept in a named local because the array below stores its address; a temporary would be gone
  // before the loop reads it.
  const std::string Shipped = ProgramDir();
  // Records that a readable file was come across, not that its reading succeeded. LoadTextFile
  // swallows its errors, so the flag is also set for a file that was given up halfway.
  bool Found = false;
  // The order decides who wins. Each file is laid over the texts present at that time, so the
  // folder read last, AppDir, overrides the program's own. Swapping the two would let the shipped
  // texts replace an operator's changes.
  const std::string *Dirs[] = {&Shipped, &AppDir};
  for (const std::string *Dir : Dirs) {
    // When both folders are the same, the second round would only repeat the first, so it is
    // skipped. The first comparison is of addresses and tells which round this is; the second
    // compares the paths as text. Two spellings of one folder count as different, and the file is
    // then simply read twice with the same result.
    if (Dir == &AppDir && AppDir == Shipped)
      continue;
    // No separator is put in between, so both folder names have to end with a slash already.
    const std::string File = *Dir + Name;
    // TIniFile treats a missing or unreadable file as an empty one, so the difference has to be
    // found out here. Without this test the log would claim to read files that are not there and
    // Found would become true regardless.
    if (access(File.c_str(), R_OK) != 0)
      continue;
    StartupLog("LoadLanguage: reading \"" + File + "\"");
    LoadTextFile(File, Keys);
    Found = true;
  }
  // Reached when neither folder offers a readable file. The pass below works on an empty ini
  // object: rows that ask the file get their own current text back, "undefined" if nothing was
  // loaded before, and the rows with built-in texts are filled. Without it, even those texts would
  // stay "undefined".
  if (!Found) {
    StartupLog("LoadLanguage: no \"" + Name + "\" in " + AppDir + " nor in " + Shipped);
    // The built-in texts are written all the same.
    LoadTextFile(AppDir + Name, Keys);
  }
}

// Fills the tables from the language file Name and then from the message file. CreateLangTables
// must have run, otherwise the files are read and nothing is stored. The tables are not reset
// first, so after a change of language a key that the new files lack still shows the earlier
// language. Callers who do not want that have to create the tables anew before calling this.
void LoadLanguage(std::string Name) {
  // An empty name stands for the default language. Name is passed by value, so it can be replaced
  // here without touching the caller's string.
  if (Name.empty())
    Name = "english";
  // The extension is added here, so callers pass the bare name: the default becomes "english.lng".
  LoadShippedAndOwn(Name + ".lng", LanguageFileKeys);
  // This file has a fixed name, so its texts do not depend on the language chosen. It is loaded
  // again on each call all the same, which also picks up changes made to it on disk.
  LoadShippedAndOwn("brenvolt.msg", MessageFileKeys);
}

// An ini value ends with its line and cannot contain a line break, so the files write one as a
// backslash followed by n, and a tab as a backslash followed by t. This turns those two pairs into
// the real characters and leaves other backslashes alone. The getters run it before parameters are
// filled in, so a backslash and n inside a user's text stay as they were typed.
std::string UnescapeText(std::string S) {
  // The order of the two replacements does not matter, since neither puts in a backslash that the
  // other could pick up.
  ReplaceAll(S, "\\t", "\t");
  ReplaceAll(S, "\\n", "\n");
  return S;
}

// Puts P1 to P5 in place of $1 to $5, whatever order they have in the template, so a translation
// may turn a sentence round. For each number the first occurrence is filled and a repeated one
// stays as written. A parameter whose placeholder is absent is dropped, and an empty parameter
// removes its placeholder. Inserted text is not searched again, so a name that contains "$2" comes
// out unchanged.
std::string ReplaceParams(std::string_view Template, const std::string &P1, const std::string &P2,
                          const std::string &P3, const std::string &P4, const std::string &P5) {
  // Pointers spare copying the strings. The index runs in step with Places below: slot 0 belongs
  // to $1 and slot 4 to $5.
  const std::string *Params[5] = {&P1, &P2, &P3, &P4, &P5};
  // Every place is found in the untouched template; two placeholders never overlap, so filling them
  // from left to right gives the same text as replacing them one by one.
  size_t Places[5];
  // Two bare characters without a terminating zero, so the search below has to give the length 2
  // explicitly.
  char Mark[2] = {'$', '1'};
  for (int K = 0; K < 5; K++) {
    // The digits follow one another in the character set, so K from 0 to 4 gives '1' to '5'. As a
    // single digit is matched, "$10" in a template counts as $1 followed by a plain 0.
    Mark[1] = char('1' + K);
    // For the template "Server $1 set your user level to $2 ($3)" the places are 7, 33 and 37, and
    // the last two slots get npos because $4 and $5 do not occur.
    Places[K] = Template.find(std::string_view(Mark, 2));
  }
  std::string Out;
  // Marks the first template character not yet copied or replaced. It moves forward only, and
  // everything before it has already gone into Out.
  size_t From = 0;
  // Each round uses up one placeholder, so the loop ends after at most five rounds and one last
  // look that finds nothing.
  for (;;) {
    int Next = -1;
    // Picks the leftmost placeholder still open. Testing Next for a negative value comes first
    // because Places must not be indexed with -1. Two slots cannot hold the same place, since
    // their marks differ in the digit, so a tie does not arise.
    for (int K = 0; K < 5; K++)
      if (Places[K] != std::string_view::npos && (Next < 0 || Places[K] < Places[Next]))
        Next = K;
    if (Next < 0)
      break;
    // Copies the plain text up to the placeholder, then the parameter. The length cannot become
    // negative: places are taken in rising order and lie at least two apart, so From is never
    // beyond the next one. In the example above the first round copies the 7 characters "Server "
    // and then P1.
    Out.append(Template.substr(From, Places[Next] - From)).append(*Params[Next]);
    // Skips the dollar sign and the digit. After the placeholder at 7, copying goes on at 9.
    From = Places[Next] + 2;
    // Takes this placeholder out of the next search. Without it the same place would be chosen
    // again and the loop would not end.
    Places[Next] = std::string_view::npos;
  }
  // Adds what follows the last placeholder, the closing bracket in the example. From is at most
  // the template's length, which substr accepts and answers with an empty piece. A template
  // without placeholders is copied whole here, as From is then still 0.
  Out.append(Template.substr(From));
  return Out;
}

// The short way for texts with one parameter: a single search instead of five. It fills the first
// $1 and leaves $2 to $5 visible in the result, whereas ReplaceParams would replace them, so a
// template that uses more than $1 needs one of the longer getters. Text is passed by value and
// changed in place.
static std::string FillFirstParam(std::string Text, const std::string &P1) {
  size_t Pos = Text.find("$1");
  // A text without the placeholder comes back unchanged and P1 is dropped. This also covers the
  // empty string that a getter yields for a number out of range.
  if (Pos != std::string::npos)
    Text.replace(Pos, 2, P1);
  return Text;
}

// Copies one entry out under the shared lock.
static std::string ReadEntry(TMyStringList *const &Table, int32_t Size, int32_t Index) {
  // Table is a reference to the shared pointer, so the pointer is read below, after the lock has
  // been taken. If it were passed by value, the caller would fetch it before the lock, and
  // CreateLangTables or FreeLangTables could free the table in between.
  TTextLockGuard Lock(false);
  // Missing tables and numbers outside 0 to Size - 1 give an empty string, not an error, so a text
  // asked for too early or too late shows as blank. Size has to be the one the table was built
  // with, which is why each getter passes table and size as a pair.
  if (!Table || Index < 0 || Index >= Size)
    return {};
  try {
    // The result is built before the guard's destructor releases the lock. The caller thus gets a
    // string of its own, which stays valid when the language changes or the tables are freed.
    return Table->Get(Index);
  } catch (const std::exception &) {
    // If reading or copying the entry fails with an exception, the caller sees the same word as
    // for an entry that was not filled, and the exception goes no further.
    return "undefined";
  }
}

// Returns the text with its escapes resolved and its placeholders still in it. ReadEntry has
// released the lock by the time UnescapeText runs, so the string work does not hold up a writer.
// The text is looked up afresh on each call and follows a language change at once.
std::string GetMsg(int32_t Index) { return UnescapeText(ReadEntry(MsgTable, MsgTableSize, Index)); }

// For templates that use $1 alone. The fixed text 15, "This server is full ($1 users)", becomes
// "This server is full (500 users)" when P1 is "500".
std::string GetMsg1(int32_t Index, const std::string &P1) { return FillFirstParam(GetMsg(Index), P1); }

// For templates with up to five placeholders. The calls further down pass fewer arguments, and
// those left out take their declared defaults. The parameters are put in after the escapes have
// been resolved, so their own text is not altered.
std::string GetMsg5(int32_t Index, const std::string &P1, const std::string &P2, const std::string &P3,
                    const std::string &P4, const std::string &P5) {
  return ReplaceParams(GetMsg(Index), P1, P2, P3, P4, P5);
}

// Reads GuiTable, which holds the messages as well. Entry 186, loaded by a message row, therefore
// gives the same text here as through GetMsg, while the numbers from 1001 on are to be asked for
// here.
std::string GetGuiText(int32_t Index) { return UnescapeText(ReadEntry(GuiTable, GuiTableSize, Index)); }

// Fills the first $1 of a GUI text; other placeholders remain visible, as with GetMsg1.
std::string GetGuiText1(int32_t Index, const std::string &P1) {
  return FillFirstParam(GetGuiText(Index), P1);
}

// The GUI counterpart of GetMsg5, with the same rules for repeated, missing and empty parameters.
std::string GetGuiText5(int32_t Index, const std::string &P1, const std::string &P2, const std::string &P3,
                        const std::string &P4, const std::string &P5) {
  return ReplaceParams(GetGuiText(Index), P1, P2, P3, P4, P5);
}

// Goes through the same lock as GetMsg and returns the same text for the same number, because the
// two tables are written together. What differs is the table it is copied from.
std::string GetThreadMsg(int32_t Index) {
  return UnescapeText(ReadEntry(ThreadMsgTable, MsgTableSize, Index));
}

// The one-parameter form for ThreadMsgTable. The lock is already released when P1 is put in.
std::string GetThreadMsg1(int32_t Index, const std::string &P1) {
  return FillFirstParam(GetThreadMsg(Index), P1);
}

// The five-parameter form for ThreadMsgTable. The template is one consistent copy, so a language
// change during the filling cannot mix two languages within one text.
std::string GetThreadMsg5(int32_t Index, const std::string &P1, const std::string &P2, const std::string &P3,
                          const std::string &P4, const std::string &P5) {
  return ReplaceParams(GetThreadMsg(Index), P1, P2, P3, P4, P5);
}

std::string GetMsgI(int32_t Index, int64_t N) { return GetMsg1(Index, std::to_string(N)); }

// N1 goes to $1 and N2 to $2. The five-parameter form is used because the one-parameter form would
// leave $2 in the text.
std::string GetMsgII(int32_t Index, int64_t N1, int64_t N2) {
  return GetMsg5(Index, std::to_string(N1), std::to_string(N2));
}

// The number fills $1 and the string $2. The order of the arguments is tied to the placeholder
// numbers, not to where they stand in the sentence, so a translation can move them freely.
std::string GetMsgIS(int32_t Index, int64_t N, const std::string &S) {
  return GetMsg5(Index, std::to_string(N), S);
}

// The string fills $1 and the number $2, the reverse of GetMsgIS. With the fixed text 778, an S of
// "abc" and an N of 80 begin the result with "Someone (abc,80)".
std::string GetMsgSI(int32_t Index, const std::string &S, int64_t N) {
  return GetMsg5(Index, S, std::to_string(N));
}

// Two strings and then a number, for $1, $2 and $3. With the fixed text 121, "$1 changed $2's
// speed to $3.", the values "ann", "bob" and 7 give "ann changed bob's speed to 7."
std::string GetMsgSSI(int32_t Index, const std::string &S1, const std::string &S2, int64_t N) {
  return GetMsg5(Index, S1, S2, std::to_string(N));
}

// Puts a decimal number in place of $1 in a GUI text, in the same form as GetMsgI.
std::string GetGuiTextI(int32_t Index, int64_t N) { return GetGuiText1(Index, std::to_string(N)); }

// Two numbers for $1 and $2 of a GUI text. Both are converted before the table is read, so the
// lock is not held meanwhile.
std::string GetGuiTextII(int32_t Index, int64_t N1, int64_t N2) {
  return GetGuiText5(Index, std::to_string(N1), std::to_string(N2));
}

// The string fills $1 and the number $2, as in GetMsgSI, with the template copied from
// ThreadMsgTable.
std::string GetThreadMsgSI(int32_t Index, const std::string &S, int64_t N) {
  return GetThreadMsg5(Index, S, std::to_string(N));
}
