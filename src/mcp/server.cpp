#include "mcp/server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "mcp/fd_transport.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/progress.hpp"
#include "mcp/wire.hpp"
#include "mcp/worker_pool.hpp"
#include "util/log.hpp"

namespace vd::mcp {

const std::vector<std::string>& supportedProtocolVersions() {
  static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

namespace {

// The serve path's own logger: no prefix.
const Logger& serveLog() {
  static const Logger log("");
  return log;
}

std::string exceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Hooks belong to other subsystems; whatever they throw stays here.
template <class Fn, class... Args>
void runHook(const char* name, const Fn& fn, Args&&... args) {
  if (!fn) return;
  try {
    fn(std::forward<Args>(args)...);
  } catch (...) {
    serveLog().logf("mcp: {} hook failed: {}", name, exceptionText(std::current_exception()));
  }
}

// A handler or middleware that throws gives an error result, never a crash.
template <class Fn>
ToolResult guarded(const std::string& tool, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    auto what = exceptionText(std::current_exception());
    serveLog().logf("mcp: tool {} threw: {}", tool, what);
    return ToolResult::error("tool " + tool + " failed: " + what);
  }
}

Json normalizeArguments(Json args) {
  if (!args.is_object()) return Json::object();
  return json::numbersToDoubles(std::move(args));
}

std::string negotiateVersion(const Json& params) {
  const auto& supported = supportedProtocolVersions();
  auto it = params.find("protocolVersion");
  if (it != params.end() && it->is_string() &&
      std::find(supported.begin(), supported.end(), it->get<std::string>()) != supported.end())
    return it->get<std::string>();
  return supported.front();
}

// Everything registered with a server; shared by its serve sessions.
struct Registry {
  std::string name;
  std::string version;
  ServerOptions options;
  CallLimits limits;

  // A catalogue being built on `builder` (Server::buildCatalogue); readers
  // other than the builder wait for it.
  // `building` is also read without the lock: once the catalogue is built,
  // a tool call pays no lock for it.
  mutable std::mutex buildMu;
  mutable std::condition_variable built;
  std::atomic<bool> building = false;
  std::thread::id builderId;
  std::thread builder;

  void awaitCatalogue() const {
    if (!building.load(std::memory_order_acquire)) return;
    std::unique_lock lk(buildMu);
    if (std::this_thread::get_id() == builderId) return;
    built.wait(lk, [this] { return !building.load(); });
  }

  mutable std::shared_mutex mu;
  std::vector<Tool> tools;
  std::unordered_map<std::string, size_t> toolIndex;
  std::vector<Prompt> prompts;
  std::unordered_map<std::string, size_t> promptIndex;

  // The encoded tools/list result. The catalogue is registered once at start
  // and then read for every tools/list, so it is encoded once; registering a
  // tool drops it. Lock order: `mu` (shared or exclusive), then `listMu`.
  mutable std::mutex listMu;
  mutable std::shared_ptr<const std::string> toolList;

  std::shared_ptr<const std::string> encodedToolList() const {
    awaitCatalogue();
    std::shared_lock lk(mu);
    std::lock_guard cached(listMu);
    if (!toolList) {
      OrderedJson list = OrderedJson::array();
      for (const auto& t : tools) list.push_back(wire::tool(t));
      toolList = std::make_shared<const std::string>(json::encode(OrderedJson{{"tools", std::move(list)}}));
    }
    return toolList;
  }

  void dropToolList() {
    std::lock_guard cached(listMu);
    toolList.reset();
  }

  std::optional<ToolHandler> handlerOf(const std::string& tool) const {
    awaitCatalogue();
    std::shared_lock lk(mu);
    auto it = toolIndex.find(tool);
    if (it == toolIndex.end()) return std::nullopt;
    return tools[it->second].handler;
  }

  AsyncToolHandler asyncHandlerOf(const std::string& tool) const {
    awaitCatalogue();
    std::shared_lock lk(mu);
    auto it = toolIndex.find(tool);
    if (it == toolIndex.end()) return {};
    return tools[it->second].startAsync;
  }

  std::optional<Prompt> promptOf(const std::string& prompt) const {
    awaitCatalogue();
    std::shared_lock lk(mu);
    auto it = promptIndex.find(prompt);
    if (it == promptIndex.end()) return std::nullopt;
    return prompts[it->second];
  }

  // The handler is guarded on its own as well, so the middleware sees a
  // throwing handler as the error result it becomes.
  ToolResult run(const ContextPtr& ctx, const ToolRequest& request, ToolHandler handler) const {
    ToolHandler inner = [h = std::move(handler)](const ContextPtr& c, const ToolRequest& r) {
      return guarded(r.name, [&] { return h(c, r); });
    };
    return guarded(request.name, [&] {
      ToolHandler outer = options.middleware ? options.middleware(std::move(inner)) : std::move(inner);
      return outer(ctx, request);
    });
  }

  // An asynchronous call's result through the middleware, as the result of
  // the handler it wraps.
  ToolResult passThrough(const ContextPtr& ctx, const ToolRequest& request, ToolResult result) const {
    if (!options.middleware) return result;
    return guarded(request.name, [&] {
      ToolHandler given = [&result](const ContextPtr&, const ToolRequest&) { return std::move(result); };
      return options.middleware(std::move(given))(ctx, request);
    });
  }
};

// Lets the completions of asynchronous calls, which arrive on other threads
// and possibly after serving ended, reach their session only while it lives.
class SessionGate {
 public:
  bool enter() {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    ++inside_;
    return true;
  }
  void leave() {
    std::lock_guard lk(mu_);
    if (--inside_ == 0) left_.notify_all();
  }
  // Refuses later entries and waits for those inside, which do not block.
  void close() {
    std::unique_lock lk(mu_);
    closed_ = true;
    left_.wait(lk, [this] { return inside_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable left_;
  int inside_ = 0;
  bool closed_ = false;
};

// Calls with messages larger than this start on a worker: checking their
// arguments may take long, and the reader must keep reading.
constexpr size_t kMaxAsyncCallBytes = 64 * 1024;

// One tools/call in flight.
struct Call {
  ToolRequest request;
  std::string key;  // jsonrpc::idKey of the id
  ContextPtr ctx;
  CancelFn cancel;
  std::shared_ptr<CallProgress> progress;  // when the client sent a progress token
  size_t bytes = 0;        // the size of the message that carried it
  bool started = false;    // guarded by Session::callsMu_
  bool cancelled = false;  // by the client; guarded by Session::callsMu_
};

// The state of one serve(): reader, writer, worker pool and calls in flight.
class Session {
 public:
  Session(const Registry& srv, const ContextPtr& parent, int inFd, int outFd, int workers)
      : srv_(srv), parent_(parent), inFd_(inFd), wake_(std::make_shared<WakePipe>()),
        writer_(outFd, *wake_), pool_(workers) {
    std::tie(ctx_, cancel_) = Context::withCancel(parent);
    wakeCb_ = ctx_->onDone([w = wake_] { w->wake(); });
  }

  ~Session() {
    gate_->close();
    pool_.stop();
    ctx_->removeCallback(wakeCb_);
    cancel_();
    notifier_.stop();
  }

  Status run() {
    if (!wake_->valid()) return Error("mcp: cannot create a wake-up pipe", ErrorKind::Io);
    jsonrpc::LineSplitter splitter(
        srv_.options.maxMessageBytes, [this](std::string_view line) { onLine(line); },
        [this] { onOversize(); });
    std::vector<char> buf(64 * 1024);
    std::optional<Error> readErr;
    for (;;) {
      size_t got = 0;
      Error err;
      auto outcome = readSome(inFd_, *wake_, buf.data(), buf.size(), got, err);
      if (outcome == ReadOutcome::Data) {
        splitter.feed(std::string_view(buf.data(), got));
        continue;
      }
      if (outcome == ReadOutcome::Woken) return stop();
      if (outcome == ReadOutcome::Failed) readErr = err;
      break;
    }
    if (!readErr) splitter.finish();
    // The input ended: calls already read still run and are answered.
    if (!pool_.waitIdle(ctx_)) return stop();
    pool_.stop();
    if (auto e = outputError()) return *e;
    if (readErr) return *readErr;
    return okStatus();
  }

 private:
  using Handler = void (Session::*)(const Json& id, Json& params);

  Status stop() {
    // ctx_ has ended, so running calls see it; their answers are dropped.
    gate_->close();
    pool_.stop();
    if (auto e = outputError()) return *e;
    if (auto e = parent_->err()) return *e;
    return canceledError();
  }

  std::optional<Error> outputError() {
    std::lock_guard lk(errMu_);
    return outputErr_;
  }

  void send(const std::string& text) { noteWritten(writer_.write(text)); }

  void noteWritten(const Status& st) {
    if (st || st.error().is(ErrorKind::Canceled)) return;
    {
      std::lock_guard lk(errMu_);
      if (!outputErr_) outputErr_ = st.error();
    }
    cancel_();  // nobody can read our answers any more: stop serving
  }

  void reply(const Json& id, const OrderedJson& result) {
    send(jsonrpc::resultEnvelope(id, json::encode(result)));
  }

  void replyError(const ContextPtr& ctx, const Json& id, const std::string& method, const ToolRequest* request,
                  int code, const std::string& message) {
    runHook("onError", srv_.options.hooks.onError, ctx, id, method, request, code, message);
    send(jsonrpc::errorEnvelope(id, code, message));
  }

  void onOversize() {
    replyError(ctx_, nullptr, "", nullptr, kInvalidRequest,
               "invalid request: message larger than " + std::to_string(srv_.options.maxMessageBytes) + " bytes");
  }

  void onLine(std::string_view line) {
    if (ctx_->done()) return;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    if (line.empty()) return;

    lineBytes_ = line.size();
    auto msg = jsonrpc::decode(line);
    switch (msg.kind) {
      case jsonrpc::Kind::Invalid:
        replyError(ctx_, msg.id, msg.method, nullptr, msg.code, msg.message);
        break;
      case jsonrpc::Kind::Response:
        break;  // we send no requests, so no answer is awaited
      case jsonrpc::Kind::Notification:
        onNotification(msg);
        break;
      case jsonrpc::Kind::Request:
        onRequest(msg);
        break;
    }
  }

  void onRequest(jsonrpc::Message& msg) {
    static const std::unordered_map<std::string, Handler> methods{
        {"initialize", &Session::initialize},  {"ping", &Session::ping},
        {"tools/list", &Session::listTools},   {"tools/call", &Session::callTool},
        {"prompts/list", &Session::listPrompts}, {"prompts/get", &Session::getPrompt},
    };
    auto it = methods.find(msg.method);
    if (it == methods.end())
      return replyError(ctx_, msg.id, msg.method, nullptr, kMethodNotFound, "method not found: " + msg.method);
    if (!msg.params.is_null() && !msg.params.is_object())
      return replyError(ctx_, msg.id, msg.method, nullptr, kInvalidParams, "invalid params: params must be an object");
    if (msg.params.is_null()) msg.params = Json::object();
    (this->*(it->second))(msg.id, msg.params);
  }

  void onNotification(const jsonrpc::Message& msg) {
    if (msg.method != "notifications/cancelled" || !msg.params.is_object()) return;
    auto id = msg.params.find("requestId");
    if (id == msg.params.end() || !jsonrpc::isValidId(*id)) return;
    cancelCalls(jsonrpc::idKey(*id));
  }

  void initialize(const Json& id, Json& params) {
    OrderedJson result = OrderedJson::object();
    result["protocolVersion"] = negotiateVersion(params);
    result["capabilities"] = OrderedJson{{"prompts", OrderedJson::object()}, {"tools", OrderedJson::object()}};
    result["serverInfo"] = OrderedJson{{"name", srv_.name}, {"version", srv_.version}};
    if (!srv_.options.instructions.empty()) result["instructions"] = srv_.options.instructions;
    runHook("afterInitialize", srv_.options.hooks.afterInitialize, id, params);
    reply(id, result);
  }

  void ping(const Json& id, Json&) { send(jsonrpc::resultEnvelope(id, "{}")); }

  void listTools(const Json& id, Json&) { send(jsonrpc::resultEnvelope(id, *srv_.encodedToolList())); }

  void listPrompts(const Json& id, Json&) {
    OrderedJson list = OrderedJson::array();
    srv_.awaitCatalogue();
    {
      std::shared_lock lk(srv_.mu);
      for (const auto& p : srv_.prompts) list.push_back(wire::prompt(p));
    }
    reply(id, OrderedJson{{"prompts", std::move(list)}});
  }

  void callTool(const Json& id, Json& params) {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string())
      return replyError(ctx_, id, "tools/call", nullptr, kInvalidParams, "invalid params: tool name must be a string");
    auto call = std::make_shared<Call>();
    call->request.name = name->get<std::string>();
    call->request.id = id;
    call->bytes = lineBytes_;
    std::string busy;
    {
      std::lock_guard lk(callsMu_);
      if (waitingCalls_ >= srv_.limits.maxWaiting) {
        busy = "server busy: " + std::to_string(waitingCalls_) + " tool calls are waiting; try again later";
      } else if (heldBytes_ > 0 && heldBytes_ + call->bytes > srv_.limits.maxHeldBytes) {
        busy = "server busy: tool calls holding " + std::to_string(heldBytes_) +
               " bytes are in progress; try again later";
      } else {
        ++waitingCalls_;
        heldBytes_ += call->bytes;
      }
    }
    if (!busy.empty()) return replyError(ctx_, id, "tools/call", &call->request, kServerBusy, busy);
    // The arguments move into the call: a large message is not copied.
    if (auto args = params.find("arguments"); args != params.end())
      call->request.arguments = normalizeArguments(std::move(*args));
    call->key = jsonrpc::idKey(id);
    std::tie(call->ctx, call->cancel) = Context::withCancel(ctx_);
    if (auto token = progressToken(params)) {
      call->progress = notifier_.open(std::move(*token));
      call->ctx = Context::withProgress(call->ctx, call->progress);
    }
    {
      std::lock_guard lk(callsMu_);
      calls_.emplace(call->key, call);
    }
    if (startAsync(call)) return;
    if (!pool_.submit([this, call] { runCall(call); })) finishCall(call);
  }

  void markStarted(Call& call) {
    std::lock_guard lk(callsMu_);
    call.started = true;
    --waitingCalls_;
  }

  // Starts the call without a worker when its tool can wait for its answer
  // without a thread: the thread that ends the wait answers the call, and
  // no worker wakes for it. False, having done nothing, when the call is for
  // a worker; a tool that declines the call is handed to a worker here, its
  // before-call hook already run.
  bool startAsync(const std::shared_ptr<Call>& call) {
    if (call->bytes > kMaxAsyncCallBytes) return false;
    AsyncToolHandler start = srv_.asyncHandlerOf(call->request.name);
    if (!start) return false;
    markStarted(*call);
    pool_.hold();
    if (call->ctx->done()) {
      completeAsync(call, std::nullopt);
      return true;
    }
    runHook("beforeToolCall", srv_.options.hooks.beforeToolCall, call->ctx, call->request.id, call->request);
    // Exactly once, whoever ends the call: the tool, or a throw out of it.
    auto once = std::make_shared<std::atomic<bool>>(false);
    ToolCompletion done = [this, gate = gate_, call, once](ToolResult result) {
      if (once->exchange(true) || !gate->enter()) return;
      completeAsync(call, std::move(result));
      gate->leave();
    };
    bool taken = true;
    try {
      taken = start(call->ctx, call->request, done);
    } catch (...) {
      auto what = exceptionText(std::current_exception());
      serveLog().logf("mcp: tool {} threw: {}", call->request.name, what);
      done(ToolResult::error("tool " + call->request.name + " failed: " + what));
    }
    if (taken) return true;
    pool_.release();
    if (!pool_.submit([this, call] { runCall(call, true); })) finishCall(call);
    return true;
  }

  // Answers an asynchronous call (nothing: it never ran) on whichever thread
  // completed it. Only a small answer is made and written here, and only
  // when that cannot wait. A larger one is made by a worker, so the thread
  // that completed the call (which may still hold the plugin's whole message)
  // lets go of it first; so is the answer of a call with progress, whose
  // closing waits for a notification being written.
  void completeAsync(const std::shared_ptr<Call>& call, std::optional<ToolResult> result) {
    if (call->progress || (result && textBytes(*result) > kMaxImmediateWrite)) {
      bool queued = pool_.submit([this, call, r = std::move(result)]() mutable {
        finishAndSend(call, answerOf(*call, std::move(r)));
      });
      if (!queued) finishCall(call);
    } else {
      std::string answer = answerOf(*call, std::move(result));
      bool cancelled = finishCall(call);
      if (!cancelled && !answer.empty() && !ctx_->done()) sendFromAnyThread(std::move(answer));
    }
    pool_.release();
  }

  static size_t textBytes(const ToolResult& r) {
    size_t n = 0;
    for (const auto& c : r.content) n += c.text.size() + c.data.size();
    return n;
  }

  // The result through the middleware and the after-call hook, encoded;
  // nothing for a call that never ran.
  std::string answerOf(const Call& call, std::optional<ToolResult> result) {
    if (!result) return {};
    const ToolRequest& req = call.request;
    ToolResult passed = srv_.passThrough(call.ctx, req, std::move(*result));
    runHook("afterToolCall", srv_.options.hooks.afterToolCall, call.ctx, req.id, req, passed);
    return wire::toolResultAnswer(req.id, passed);
  }

  void finishAndSend(const std::shared_ptr<Call>& call, const std::string& answer) {
    // No progress once the answer may be on its way.
    if (call->progress) call->progress->close();
    bool cancelled = finishCall(call);
    if (!cancelled && !answer.empty() && !ctx_->done()) send(answer);
  }

  // Writes at once when that cannot wait, else leaves it to a worker.
  void sendFromAnyThread(std::string text) {
    if (auto st = writer_.tryWrite(text)) return noteWritten(*st);
    pool_.submit([this, text = std::move(text)] { send(text); });
  }

  static std::optional<Json> progressToken(const Json& params) {
    auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return std::nullopt;
    auto token = meta->find("progressToken");
    if (token == meta->end() || !isProgressToken(*token)) return std::nullopt;
    return *token;
  }

  // `begun`: started asynchronously and handed over, hook already run.
  void runCall(const std::shared_ptr<Call>& call, bool begun = false) {
    if (!begun) markStarted(*call);
    const ToolRequest& req = call->request;
    const auto& hooks = srv_.options.hooks;
    std::string answer;
    // A call the client gave up on before it started is not run at all.
    if (!call->ctx->done()) {
      if (!begun) runHook("beforeToolCall", hooks.beforeToolCall, call->ctx, req.id, req);
      if (auto handler = srv_.handlerOf(req.name)) {
        ToolResult result = srv_.run(call->ctx, req, std::move(*handler));
        runHook("afterToolCall", hooks.afterToolCall, call->ctx, req.id, req, result);
        answer = wire::toolResultAnswer(req.id, result);
      } else {
        std::string message = "tool not found: " + req.name;
        runHook("onError", hooks.onError, call->ctx, req.id, std::string("tools/call"), &req, kInvalidParams, message);
        answer = jsonrpc::errorEnvelope(req.id, kInvalidParams, message);
      }
    }
    finishAndSend(call, answer);
  }

  // Forgets the call; true when the client cancelled it (then it gets no
  // answer).
  bool finishCall(const std::shared_ptr<Call>& call) {
    std::lock_guard lk(callsMu_);
    if (!call->started) --waitingCalls_;
    heldBytes_ -= call->bytes;
    auto [first, last] = calls_.equal_range(call->key);
    for (auto it = first; it != last; ++it) {
      if (it->second == call) {
        calls_.erase(it);
        break;
      }
    }
    return call->cancelled;
  }

  void cancelCalls(const std::string& key) {
    std::vector<std::shared_ptr<Call>> hits;
    {
      std::lock_guard lk(callsMu_);
      auto [first, last] = calls_.equal_range(key);
      for (auto it = first; it != last; ++it) {
        it->second->cancelled = true;
        hits.push_back(it->second);
      }
    }
    for (auto& c : hits) {  // outside the lock: it runs callbacks
      c->cancel();
      if (c->progress) c->progress->close();
    }
  }

  void getPrompt(const Json& id, Json& params) {
    const std::string method = "prompts/get";
    auto name = params.find("name");
    if (name == params.end() || !name->is_string())
      return replyError(ctx_, id, method, nullptr, kInvalidParams, "invalid params: prompt name must be a string");
    auto prompt = srv_.promptOf(name->get<std::string>());
    if (!prompt)
      return replyError(ctx_, id, method, nullptr, kInvalidParams, "prompt not found: " + name->get<std::string>());

    std::map<std::string, std::string> args;
    if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
      if (!a->is_object())
        return replyError(ctx_, id, method, nullptr, kInvalidParams, "invalid params: arguments must be an object");
      for (auto it = a->begin(); it != a->end(); ++it) {
        if (!it->is_string())
          return replyError(ctx_, id, method, nullptr, kInvalidParams,
                            "invalid params: argument " + it.key() + " must be a string");
        args[it.key()] = it->get<std::string>();
      }
    }
    for (const auto& arg : prompt->arguments)
      if (arg.required && !args.count(arg.name))
        return replyError(ctx_, id, method, nullptr, kInvalidParams, "missing required argument: " + arg.name);

    std::optional<Result<PromptResult>> out;
    std::string failure;
    try {
      out.emplace(prompt->handler(ctx_, args));
    } catch (...) {
      failure = "prompt " + prompt->name + " failed: " + exceptionText(std::current_exception());
    }
    if (!out) return replyError(ctx_, id, method, nullptr, kInternalError, failure);
    if (!*out) {
      const Error& e = out->error();
      int code = e.is(ErrorKind::InvalidArgument) ? kInvalidParams : kInternalError;
      return replyError(ctx_, id, method, nullptr, code, e.message());
    }
    reply(id, wire::promptResult(out->value()));
  }

  const Registry& srv_;
  ContextPtr parent_;
  int inFd_;
  std::shared_ptr<WakePipe> wake_;
  MessageWriter writer_;
  ContextPtr ctx_;
  CancelFn cancel_;
  Context::CallbackId wakeCb_ = 0;

  std::mutex callsMu_;
  std::unordered_multimap<std::string, std::shared_ptr<Call>> calls_;
  size_t waitingCalls_ = 0;  // admitted, not yet started
  size_t heldBytes_ = 0;     // message bytes of the calls not yet answered
  size_t lineBytes_ = 0;     // the line being handled (reader thread only)

  std::mutex errMu_;
  std::optional<Error> outputErr_;

  // Progress notifications of the calls that asked for them, written by a
  // thread of their own: reports arrive on threads that must not wait for
  // the client to read.
  ProgressNotifier notifier_{[this](const std::string& text) { send(text); }};

  // Shared with the completions of asynchronous calls; closed before the
  // rest goes.
  std::shared_ptr<SessionGate> gate_ = std::make_shared<SessionGate>();

  WorkerPool pool_;  // last: its threads stop before the rest goes
};

}  // namespace

struct Server::Impl : Registry {};

Server::Server(std::string name, std::string version, ServerOptions options) : impl_(new Impl) {
  impl_->name = std::move(name);
  impl_->version = std::move(version);
  impl_->options = std::move(options);
}

Server::~Server() {
  if (impl_->builder.joinable()) impl_->builder.join();
}

void Server::buildCatalogue(std::function<void(Server&)> build) {
  impl_->awaitCatalogue();
  if (impl_->builder.joinable()) impl_->builder.join();
  std::lock_guard lk(impl_->buildMu);
  impl_->building = true;
  impl_->builder = std::thread([this, build = std::move(build)] {
    {
      std::lock_guard started(impl_->buildMu);
      impl_->builderId = std::this_thread::get_id();
    }
    try {
      build(*this);
      // The first tools/list follows at once: its encoding is made here too.
      impl_->encodedToolList();
    } catch (...) {
      serveLog().logf("mcp: building the catalogue failed: {}", exceptionText(std::current_exception()));
    }
    {
      std::lock_guard done(impl_->buildMu);
      impl_->building = false;
      impl_->builderId = {};
    }
    impl_->built.notify_all();
  });
}

void Server::addTool(Tool tool) {
  const auto& given = tool.inputSchema;
  bool foreign = !given.is_null() && !(given.is_object() && (!given.contains("type") || given["type"] == "object"));
  if (foreign)
    serveLog().logf("mcp: tool {} has an input schema that is not an object schema; using an empty one", tool.name);
  // An object schema stays as given, without a copy.
  bool objectSchema = given.is_object() && given.contains("type") && given["type"] == "object";
  if (!objectSchema) tool.inputSchema = wire::objectInputSchema(given);
  std::unique_lock lk(impl_->mu);
  impl_->dropToolList();
  auto it = impl_->toolIndex.find(tool.name);
  if (it != impl_->toolIndex.end()) {
    impl_->tools[it->second] = std::move(tool);
    return;
  }
  impl_->toolIndex.emplace(tool.name, impl_->tools.size());
  impl_->tools.push_back(std::move(tool));
}

void Server::editTools(const std::function<void(Tool&)>& edit) {
  impl_->awaitCatalogue();
  std::unique_lock lk(impl_->mu);
  impl_->dropToolList();
  for (auto& tool : impl_->tools) edit(tool);
}

void Server::setCallLimits(CallLimits limits) { impl_->limits = limits; }

void Server::addPrompt(Prompt prompt) {
  std::unique_lock lk(impl_->mu);
  auto it = impl_->promptIndex.find(prompt.name);
  if (it != impl_->promptIndex.end()) {
    impl_->prompts[it->second] = std::move(prompt);
    return;
  }
  impl_->promptIndex.emplace(prompt.name, impl_->prompts.size());
  impl_->prompts.push_back(std::move(prompt));
}

std::vector<Tool> Server::tools() const {
  impl_->awaitCatalogue();
  std::shared_lock lk(impl_->mu);
  return impl_->tools;
}

std::vector<std::string> Server::toolNames() const {
  impl_->awaitCatalogue();
  std::shared_lock lk(impl_->mu);
  std::vector<std::string> names;
  names.reserve(impl_->tools.size());
  for (const auto& t : impl_->tools) names.push_back(t.name);
  return names;
}

std::vector<Prompt> Server::prompts() const {
  impl_->awaitCatalogue();
  std::shared_lock lk(impl_->mu);
  return impl_->prompts;
}

std::optional<Tool> Server::findTool(const std::string& name) const {
  impl_->awaitCatalogue();
  std::shared_lock lk(impl_->mu);
  auto it = impl_->toolIndex.find(name);
  if (it == impl_->toolIndex.end()) return std::nullopt;
  return impl_->tools[it->second];
}

ToolResult Server::callTool(const ContextPtr& ctx, const ToolRequest& request) const {
  auto handler = impl_->handlerOf(request.name);
  if (!handler) return ToolResult::error("tool not found: " + request.name);
  ToolRequest normalized = request;
  normalized.arguments = normalizeArguments(request.arguments);
  return impl_->run(ctx, normalized, std::move(*handler));
}

Status Server::serve(const ContextPtr& ctx, int inFd, int outFd, int64_t workers) {
  if (workers > kMaxWorkers) {
    serveLog().logf("Worker pool size {} exceeds maximum ({}), using maximum", workers, kMaxWorkers);
    workers = kMaxWorkers;
  }
  Session session(*impl_, ctx, inFd, outFd, static_cast<int>(std::max<int64_t>(1, workers)));
  return session.run();
}

}  // namespace vd::mcp
