#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/classes2.h"
#include "base/md5.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "state/registered.h"
#include "support/napclient.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

const std::string Header = "HTTP/1.0 200 OK\r\nServer: Apache/1.3.22\r\nConnection: close\r\n"
                           "Content-Type: text/html\r\n\r\n";

std::string ForbiddenPage(uint16_t Port) {
  return Header +
         "<HTML><HEAD>\r\n<TITLE>403 Forbidden</TITLE>\r\n</HEAD><BODY>\r\n<H1>Forbidden</H1>\r\n"
         "You don't have permission to access this server.<P>\r\n<HR>\r\n"
         "<ADDRESS>Apache/1.3.22 Server at localhost Port " +
         std::to_string(Port) + "</ADDRESS>\r\n</BODY></HTML>";
}

// Everything a service port or the web page answers before it closes the connection. The close comes
// about 2000 ms after the flush, measured on the tick clock.
std::string AnswerUntilClose(TestServer &Server, NapClient &Client, std::string_view Request = {}) {
  if (!Request.empty()) {
    EXPECT_TRUE(Client.SendRaw(Request));
  }
  std::string Answer = Client.ReadRaw(300);
  for (int I = 0; I < 10 && !Client.PeerClosed(); I++) {
    Server.AdvanceTick(2100);
    Server.WaitPasses(2);
    Server.AdvanceTick(5100);
    Answer += Client.ReadRaw(300);
  }
  EXPECT_TRUE(Client.PeerClosed());
  return Answer;
}

TServer *AddLinkedServer(const std::string &Name, const std::string &Alias, const std::string &IP,
                         int32_t Users, int32_t MaxUsers, TServer *Parent = nullptr) {
  auto *Server = new TServer();
  Server->Name = Name;
  Server->Alias = Alias;
  Server->IP = IP;
  Server->Port = 7777;
  Server->State = ssConnected;
  Server->LoggedIn = true;
  Server->Users = Users;
  Server->MaxUsers = MaxUsers;
  Server->Files = 1000;
  Server->Bytes = int64_t{5} * 1073741824 + 17;
  Server->ConsoleNick = Name + "-op";
  Server->Parent = Parent;
  db_servers->Add(Server);
  return Server;
}

const std::string VersionPage =
    Header + "<HTML><HEAD>\r\n<TITLE>Brenvolt Remote Administration</TITLE>\r\n</HEAD><BODY>\r\n"
             "Brenvolt 3.0.0 (build 115 - 28 February 2004)<P></BODY></HTML>";

// The web page's answer to Request from a client of From. The whole answer arrives and the server
// closes at once: no tick or clock step is needed.
std::string AskPage(TestServer &Server, const std::string &From, const std::string &Request) {
  NapClient Client;
  EXPECT_TRUE(Client.Connect(Server.Port(), From));
  EXPECT_TRUE(Client.SendRaw(Request));
  std::string Answer = Client.ReadRaw(5000);
  EXPECT_TRUE(Client.PeerClosed());
  return Answer;
}

} // namespace

// A port that cannot be bound is reported as a failure and stays closed; the other ports open.
TEST(Ports, BusyPortIsReportedAndTheOthersListen) {
  const int Busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  socklen_t Len = sizeof A;
  ASSERT_EQ(bind(Busy, reinterpret_cast<sockaddr *>(&A), sizeof A), 0);
  ASSERT_EQ(listen(Busy, 1), 0);
  getsockname(Busy, reinterpret_cast<sockaddr *>(&A), &Len);
  const uint16_t BusyPort = ntohs(A.sin_port);

  TestServer Server;
  Server.Start([&] { Server_Ports[1] = BusyPort; });
  std::string Log;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 1)
      Log += Item.Text2 + "\n";
  EXPECT_NE(Log.find("Listening for clients on port " + std::to_string(Server.Port()) + "\n"),
            std::string::npos);
  EXPECT_NE(Log.find("Cannot listen on port " + std::to_string(BusyPort) + "\n"), std::string::npos);
  EXPECT_EQ(Log.find("Listening for clients on port " + std::to_string(BusyPort)), std::string::npos);
  EXPECT_EQ(Server.Locked([] { return ListenSockets[1]; }), -1);
  NapClient Client;
  EXPECT_TRUE(Client.Connect(Server.Port()));
  EXPECT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  close(Busy);
}

// The listening sockets reuse their address: a stop and a new start bind the same port at once, while
// a connection of the first run still lingers.
TEST(Ports, RestartRebindsAtOnce) {
  TestServer Server;
  Server.Start();
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  Server.Stop();
  Server.Start();
  EXPECT_NE(Server.Locked([] { return ListenSockets[0]; }), -1);
  NapClient Again;
  EXPECT_TRUE(Again.Connect(Server.Port()));
}

// An accepted client connection is non-blocking, sends without delay and keeps its peer in view: a
// client whose line dropped without a close is given up two minutes after the first output it did not
// acknowledge, or, silent, after a minute and three unanswered probes 20 s apart, not 15 minutes later.
TEST(Ports, AcceptedConnectionOptions) {
  TestServer Server;
  Server.Start();
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  const int Sock = Server.NewestConnection()->Socket;
  int NoDelay = 0;
  socklen_t Size = sizeof NoDelay;
  ASSERT_EQ(getsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &NoDelay, &Size), 0);
  EXPECT_NE(NoDelay, 0);
  EXPECT_NE(fcntl(Sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(DeadPeerOptions(Sock), "keepalive 1, idle 60 s, every 20 s, 3 probes, unacknowledged 120000 ms");
}

// The old report port answers one line of network totals without a line end and closes.
TEST(Ports, OldReportAnswersTotalsAndCloses) {
  TestServer Server;
  const uint16_t ReportPort = FreeLoopbackPort();
  Server.SetTick(1000000);
  Server.Start([&] {
    OldReport_Enabled = true;
    OldReport_Port = ReportPort;
    // The network totals are recounted from this server's figures (no server is linked).
    LocalUsers = 12;
    LocalFiles = 3456;
    LocalBytes = int64_t{7} * 1073741824 + 5;
  });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(ReportPort));
  EXPECT_EQ(AnswerUntilClose(Server, Client), "12 3456 0.00 7516192773 0");
}

// The new report port answers a summary line and the server lines sorted without regard to case.
TEST(Ports, NewReportListsThisServerAndTheLinkedOnes) {
  TestServer Server;
  const uint16_t ReportPort = FreeLoopbackPort();
  Server.SetTick(1000000);
  Server.Start([&] {
    NewReport_Enabled = true;
    NewReport_Port = ReportPort;
    NewReport_HideHub = false;
    Server_Alias = "Middle";
    Napigator_ReportPort = 8888;
    LocalUsers = 4;
    LocalFiles = 40;
    LocalBytes = int64_t{3} * 1073741824 - 1;
    AddLinkedServer("zeta.example.org", "", "10.0.0.1", 6, 500);
    AddLinkedServer("alpha.example.org", "Beta", "10.0.0.2", 10, 600)->TrueStats = true;
    AddLinkedServer("hidden.example.org", "Hidden", "10.0.0.3", 1, 9);
    db_servers->Add(new TServer()); // configured, not linked: never listed
  });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(ReportPort));
  // The totals: this server's figures and the three linked servers'.
  EXPECT_EQ(AnswerUntilClose(Server, Client), "4 21 1609 3040 18\r\n"
                                              "alpha.example.org 7777 10 600 1000 5 alpha.example.org-op\r\n"
                                              "Hidden 7777 1 9 1000 5 hidden.example.org-op\r\n"
                                              "Middle 8888 4 500 40 2 Admin\r\n"
                                              "zeta.example.org 7777 6 500 1000 5 zeta.example.org-op\r\n");
}

// With HideHub, servers of at most 9 users are not listed, this one included, nor counted.
TEST(Ports, NewReportHidesHubs) {
  TestServer Server;
  const uint16_t ReportPort = FreeLoopbackPort();
  Server.SetTick(1000000);
  Server.Start([&] {
    NewReport_Enabled = true;
    NewReport_Port = ReportPort;
    NewReport_HideHub = true;
    Server_MaxConnections = 5;
    AddLinkedServer("hub.example.org", "", "10.0.0.3", 1, 9);
    AddLinkedServer("big.example.org", "", "10.0.0.4", 1, 10);
  });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(ReportPort));
  EXPECT_EQ(AnswerUntilClose(Server, Client),
            "1 3 24 2000 10\r\nbig.example.org 7777 1 10 1000 5 big.example.org-op\r\n");
}

// The redirector answers the server with the most free slots; this server wins ties, the earlier
// linked server wins among equals, and a server behind a link whose name is not an address is never
// looked up: the answer is then this server's own.
TEST(Ports, RedirectorAnswersTheServerWithMostFreeSlots) {
  TestServer Server;
  const uint16_t MetaPort = FreeLoopbackPort();
  Server.Start([&] {
    Server_MetaServer = true;
    Server_MetaPort = MetaPort;
    Server_MaxConnections = 100;
    LocalUsers = 50; // 50 free here
  });
  const std::string Own = "127.0.0.1:" + std::to_string(Server.Port()) + "\r";
  auto Ask = [&] {
    NapClient Client;
    EXPECT_TRUE(Client.Connect(MetaPort));
    return Client.ReadRaw(3000, "\r");
  };
  NapClient First; // the console user takes the address of the first accepted client connection
  ASSERT_TRUE(First.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  EXPECT_EQ(Ask(), Own);

  TServer *Equal =
      Server.Locked([] { return AddLinkedServer("equal.example.org", "", "10.1.1.1", 50, 100); });
  EXPECT_EQ(Ask(), Own);
  Server.Locked([] {
    AddLinkedServer("more.example.org", "", "10.2.2.2", 0, 60);
    AddLinkedServer("same.example.org", "", "10.3.3.3", 0, 60);
  });
  EXPECT_EQ(Ask(), "10.2.2.2:7777\r");
  Server.Locked([&] {
    AddLinkedServer("far.example.org", "", "", 0, 1000, Equal);
    AddLinkedServer("10.9.9.9", "", "", 0, 900, Equal);
  });
  EXPECT_EQ(Ask(), Own);
  const int32_t Redirects = Server.Locked([] {
    return static_cast<TServer *>(db_servers->List[1])->Redirects +
           static_cast<TServer *>(db_servers->List[3])->Redirects;
  });
  EXPECT_EQ(Redirects, 2);
  Server.Locked([] { static_cast<TServer *>(db_servers->List[3])->LoggedIn = false; });
  EXPECT_EQ(Ask(), "10.9.9.9:7777\r");
}

// The web page refuses whatever is not a registered user with its right password, always with the
// same page, or with a redirect when one is configured.
TEST(Ports, WebPageRefusals) {
  TestServer Server;
  Server.SetTick(1000000);
  Server.Start([] {
    RegisterUser("webadmin", 3, "secret");
    TRegisteredUser NoPassword;
    NoPassword.Nick = "nopass";
    NoPassword.Password = EmptyPasswordHash();
    NoPassword.Level = 4;
    db_registered->AddUser(NoPassword);
  });
  for (const char *Request : {"GET / HTTP/1.0\r\n\r\n", "GET /user=webadmin/command=help HTTP/1.0\r\n\r\n",
                              "GET /password=secret/user=webadmin/command=help HTTP/1.0\r\n\r\n",
                              "GET /user=nobody/password=secret/command=help HTTP/1.0\r\n\r\n",
                              "GET /user=webadmin/password=wrong/command=help HTTP/1.0\r\n\r\n",
                              "GET /user=nopass/password=/command=help HTTP/1.0\r\n\r\n",
                              "GET /user=nopass/password=anything/command=help HTTP/1.0\r\n\r\n",
                              "POST /user=webadmin/password=wrong/command=help HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(Request);
    NapClient Client;
    ASSERT_TRUE(Client.Connect(Server.Port()));
    EXPECT_EQ(AnswerUntilClose(Server, Client, Request), ForbiddenPage(Server.Port()));
  }
  Server.Locked([] { Server_RedirectURL = "http://example.org/"; });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  EXPECT_EQ(
      AnswerUntilClose(Server, Client, "GET /user=webadmin/password=wrong/command=help HTTP/1.0\r\n\r\n"),
      "HTTP/1.0 301 Moved Permanently\r\nServer: Apache/1.3.22\r\nConnection: close\r\n"
      "Location: http://example.org/\r\n\r\n");
}

// A registered user with the right password gets the page, and the connection closes as soon as the
// page has left, without waiting for the clock.
TEST(Ports, WebPageAcceptsRegisteredUser) {
  TestServer Server;
  Server.SetTick(1000000);
  Server.Start([] { RegisterUser("webadmin", 3, "secret"); });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Client.SendRaw("GET /user=webadmin/password=secret/command=kick%20bob HTTP/1.0\r\n"));
  const std::string Answer = Client.ReadRaw(3000, "</BODY></HTML>");
  EXPECT_EQ(Answer, Header +
                        "<HTML><HEAD>\r\n<TITLE>Brenvolt Remote Administration</TITLE>\r\n</HEAD><BODY>\r\n"
                        "Unknown command &quot;kick&quot;. Type &quot;&gt;help&quot; for list of commands<P>"
                        "</BODY></HTML>");
  EXPECT_TRUE(Client.ExpectClose(3000));
  EXPECT_TRUE(Server.WaitUntil([] { return db_local->Count == 1; }));
}

// Five wrong passwords (or unknown nicks) from one address within ten minutes lock that address out,
// the right password included, until ten minutes after its last failure; other addresses are not
// touched. Each locked-out request is logged once per address and minute.
TEST(Ports, WebPageLimitsPasswordGuessing) {
  constexpr uint32_t T0 = 1000000;
  TestServer Server;
  Server.SetTick(T0);
  Server.Start([] { RegisterUser("webadmin", 3, "secret"); });
  const std::string Guesser = Server.NewAddress(), Other = Server.NewAddress();
  const std::string Wrong = "GET /user=webadmin/password=guess/command=help HTTP/1.0\r\n\r\n";
  const std::string Unknown = "GET /user=nobody/password=guess/command=help HTTP/1.0\r\n\r\n";
  const std::string Right = "GET /user=webadmin/password=secret/command=version HTTP/1.0\r\n\r\n";
  const std::string &Page = VersionPage;
  auto Ask = [&](const std::string &From, const std::string &Request) {
    return AskPage(Server, From, Request);
  };
  auto Refusals = [&] {
    int Count = 0;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == 1 && Item.Text2.find("refused for " + Guesser) != std::string::npos)
        Count++;
    return Count;
  };
  for (int I = 0; I < 4; I++)
    EXPECT_EQ(Ask(Guesser, I % 2 ? Wrong : Unknown), ForbiddenPage(Server.Port())) << I;
  EXPECT_EQ(Ask(Guesser, Right), Page);
  EXPECT_EQ(Ask(Guesser, Wrong), ForbiddenPage(Server.Port()));
  EXPECT_EQ(Ask(Guesser, Right), ForbiddenPage(Server.Port()));
  EXPECT_EQ(Ask(Guesser, Right), ForbiddenPage(Server.Port()));
  EXPECT_EQ(Ask(Other, Right), Page);
  EXPECT_EQ(Refusals(), 1);
  Server.SetTick(T0 + 120000);
  Server.WaitPasses(2);
  EXPECT_EQ(Ask(Guesser, Right), ForbiddenPage(Server.Port()));
  EXPECT_EQ(Refusals(), 1);
  Server.SetTick(T0 + 599000);
  Server.WaitPasses(2);
  EXPECT_EQ(Ask(Guesser, Right), ForbiddenPage(Server.Port()));
  Server.SetTick(T0 + 600000);
  Server.WaitPasses(2);
  EXPECT_EQ(Ask(Guesser, Right), Page);
  EXPECT_TRUE(Server.WaitUntil([] { return db_local->Count == 1; }));
}

// The page counts a registered user's wrong passwords against his account as the client login does,
// and the two doors share the count: guesses spread over addresses, at the page and at the login,
// lock the account. The right password then opens the page only from the address the account last
// logged in from.
TEST(Ports, WebPageRefusesALockedAccount) {
  TestServer Server;
  Server.SetTick(1000000);
  Server.Start([] { RegisterUser("webadmin", 3, "secret"); });
  const std::string Home = Server.NewAddress();
  {
    NapClient Owner;
    ASSERT_TRUE(Owner.Connect(Server.Port(), Home));
    ASSERT_TRUE(Owner.Send(2, "webadmin secret 6699 \"TestClient 1.0\" 3"));
    ASSERT_TRUE(Owner.Expect(214, 3000));
  }
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("webadmin") == nullptr; }));
  const std::string Wrong = "GET /user=webadmin/password=guess/command=help HTTP/1.0\r\n\r\n";
  const std::string Right = "GET /user=webadmin/password=secret/command=version HTTP/1.0\r\n\r\n";
  for (int I = 0; I < 3; I++)
    EXPECT_EQ(AskPage(Server, Server.NewAddress(), Wrong), ForbiddenPage(Server.Port())) << I;
  for (int I = 0; I < 2; I++) {
    NapClient Guesser;
    ASSERT_TRUE(Guesser.Connect(Server.Port(), Server.NewAddress()));
    ASSERT_TRUE(Guesser.Send(2, "webadmin guess 6699 \"TestClient 1.0\" 3"));
    EXPECT_EQ(Guesser.Expect(0, 3000), "Invalid password") << I;
  }
  EXPECT_EQ(AskPage(Server, Server.NewAddress(), Right), ForbiddenPage(Server.Port()));
  EXPECT_EQ(AskPage(Server, Home, Right), VersionPage);
}

TEST(Ports, HtmlEscapeLeavesPlainTextAlone) {
  EXPECT_EQ(HtmlEscape("user bob <kicked> by \"a&b\""), "user bob &lt;kicked&gt; by &quot;a&amp;b&quot;");
  EXPECT_EQ(HtmlEscape("plain text"), "plain text");
}

// When accept fails while the listening socket stays readable (no descriptors left), the port waits
// for the next pass: the loop goes on with its pauses, and the connection is accepted once descriptors
// are free again.
TEST(Ports, AcceptFailureWaitsForTheNextPass) {
  TestServer Server;
  Server.Start();
  NapClient Client;
  rlimit Saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
  std::vector<int> Fillers;
  Server.Locked([&] {
    ASSERT_TRUE(Client.Connect(Server.Port()));
    // Every descriptor number below the limit taken: accept has none left.
    int Highest = 0;
    for (const auto &Entry : std::filesystem::directory_iterator("/proc/self/fd"))
      Highest = std::max(Highest, std::stoi(Entry.path().filename().string()));
    rlimit Tight = Saved;
    Tight.rlim_cur = static_cast<rlim_t>(Highest) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Tight), 0);
    for (int Fd; (Fd = open("/dev/null", O_RDONLY)) >= 0;)
      Fillers.push_back(Fd);
  });
  const auto Before = std::chrono::steady_clock::now();
  const bool Passes = Server.WaitPasses(5, 3000);
  const auto Elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Before)
          .count();
  const int32_t Accepted = Server.Connections();
  for (int Fd : Fillers)
    close(Fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Saved), 0);
  EXPECT_EQ(Accepted, 0);
  EXPECT_TRUE(Passes);
  // Five passes with their pauses take at least 5 × 15 ms: the refused port does not end them.
  EXPECT_GE(Elapsed, 60);
  EXPECT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
}
