/*
 * Implements the host side of the VST3 interfaces as plain objects with public fields, so that a
 * case can set how the host behaves beforehand and read afterwards what the plug-in did. Each
 * interface object takes its reference counting from one macro, and most of the interface lookup
 * goes through queryFor. Messages and attribute lists made on request stay in the host
 * application's vectors, and parameter queues stay in their ParameterChanges. Streams hold their
 * bytes in memory and ration them by a StreamBehaviour. The plug-in's event handlers and timers
 * are called only from within PlugFrame::pump, on the thread that calls it.
 */
#pragma once

// What a bare VST3 host hands a plug-in: its application object, messages and their
// attribute lists, a component handler, streams whose read and write sizes, seeking and
// failures the host chooses, parameter changes, and a plug frame with a run loop. Written
// against the SDK's interface headers only, as a host that shares no code with the plug-in's
// framework would be. Every case runs in a process of its own, which ends when the case
// does: these objects count references, as plug-ins expect, but are owned by the case.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace vst3host
{
using namespace Steinberg;

// The count starts at 1 for the owner and is only a number: release() at zero deletes nothing, so
// an object may live on the stack, as a member or in a unique_ptr. It is atomic because a plug-in
// may add and release references from several threads. In a class with two interface bases, this
// one pair of functions overrides both bases' versions.
#define VST3HOST_REFCOUNT                                                     \
    uint32 PLUGIN_API addRef() override { return (uint32) ++refCount; }       \
    uint32 PLUGIN_API release() override { return (uint32) --refCount; }      \
    std::atomic<int> refCount { 1 };

// Answers for FUnknown and for each interface in the template list. The pointer is stored just as
// `self` comes in, with no adjustment, so a class with several interface bases must cast itself to
// the base being asked for first, and must answer for its other bases on its own.
template <typename... Interfaces>
tresult queryFor (FUnknown* self, const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || (FUnknownPrivate::iidEqual (iid, Interfaces::iid) || ...))
    {
        // A successful query hands the caller a counted reference, which the caller has to
        // release; a failed one below clears the pointer and counts nothing.
        self->addRef();
        *obj = self;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

/** A host's own text as the SDK's 16-bit strings hold it (ASCII is enough here). */
inline std::u16string utf16 (const std::string& text) { return { text.begin(), text.end() }; }

// Turns the plug-in's 16-bit text into something printable. A null pointer gives an empty string,
// and each unit from 128 up becomes one '?', so a character stored as a surrogate pair shows as
// two.
inline std::string ascii (const Vst::TChar* text)
{
    std::string result;

    for (; text != nullptr && *text != 0; ++text)
        result += (char) (*text < 128 ? *text : '?');

    return result;
}

//==============================================================================
struct AttributeList final : Vst::IAttributeList
{
    // Each value type has a map of its own, so one id can hold an integer and a string at once,
    // and a getter finds only what the setter of the same type stored.
    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return queryFor<Vst::IAttributeList> (this, iid, obj); }

    tresult PLUGIN_API setInt (AttrID id, int64 value) override       { ints[id] = value; return kResultOk; }
    tresult PLUGIN_API setFloat (AttrID id, double value) override    { floats[id] = value; return kResultOk; }

    tresult PLUGIN_API getInt (AttrID id, int64& value) override
    {
        const auto it = ints.find (id);
        // The comma expression assigns the value and then yields kResultOk. When the id is
        // missing, the caller's variable is left as it was.
        return it == ints.end() ? kResultFalse : (value = it->second, kResultOk);
    }

    tresult PLUGIN_API getFloat (AttrID id, double& value) override
    {
        const auto it = floats.find (id);
        return it == floats.end() ? kResultFalse : (value = it->second, kResultOk);
    }

    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* text) override
    {
        // Null text is stored as an empty string, so a later getString finds the id and succeeds
        // with empty text.
        strings[id] = text == nullptr ? std::u16string() : std::u16string ((const char16_t*) text);
        return kResultOk;
    }

    tresult PLUGIN_API getString (AttrID id, Vst::TChar* text, uint32 sizeInBytes) override
    {
        const auto it = strings.find (id);

        // The size check also protects the subtraction below: with 0 or 1 bytes the division gives
        // 0, and taking 1 from that would wrap round to a huge count.
        if (it == strings.end() || text == nullptr || sizeInBytes < sizeof (Vst::TChar))
            return kResultFalse;

        // The size is in bytes and one unit is kept for the terminator. A buffer of 8 bytes holds
        // 4 units, so at most 3 characters are copied and longer text is cut short without an
        // error.
        const auto count = std::min<size_t> (it->second.size(), sizeInBytes / sizeof (Vst::TChar) - 1);
        std::copy_n (it->second.data(), count, text);
        text[count] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 size) override
    {
        // Null data stores an empty entry whatever size is passed, so nothing is read through the
        // null pointer.
        binaries[id].assign ((const char*) data, (const char*) data + (data != nullptr ? size : 0));
        return kResultOk;
    }

    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& size) override
    {
        const auto it = binaries.find (id);
        // The caller gets a pointer into the stored vector, not a copy. It holds until the same id
        // is set again or the list is destroyed.
        return it == binaries.end() ? kResultFalse : (data = it->second.data(), size = (uint32) it->second.size(), kResultOk);
    }

    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::u16string> strings;
    std::map<std::string, std::vector<char>> binaries;
};

/** A message; a foreign one may come without an attribute list at all. */
struct Message final : Vst::IMessage
{
    explicit Message (bool withAttributes = true) : hasAttributes (withAttributes) {}

    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return queryFor<Vst::IMessage> (this, iid, obj); }

    // An id that was never set, or was set to null, reads back as null, while one set to "" reads
    // back as an empty string; hasId keeps the two apart. The pointer is valid until the next
    // setMessageID.
    FIDString PLUGIN_API getMessageID() override                 { return id.empty() && ! hasId ? nullptr : id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override      { hasId = newId != nullptr; id = newId != nullptr ? newId : ""; }
    // The list is a member of the message and is handed out without adding a reference, so it
    // lives exactly as long as the message does.
    Vst::IAttributeList* PLUGIN_API getAttributes() override     { return hasAttributes ? &attributes : nullptr; }

    bool hasAttributes, hasId = false;
    std::string id;
    AttributeList attributes;
};

//==============================================================================
struct HostApplication final : Vst::IHostApplication
{
    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Some hosts offer their run loop here too, for plug-ins that have no view open.
        if (runLoop != nullptr && obj != nullptr && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            // The run loop is a separate object with its own count, so the reference is added
            // there and not on the application. With runLoop left null, the query falls through to
            // queryFor and is refused.
            runLoop->addRef();
            *obj = runLoop;
            return kResultOk;
        }

        return queryFor<Vst::IHostApplication> (this, iid, obj);
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const auto text = utf16 ("Tevorin contract host");
        // The extra unit copies the terminator: 21 characters and a zero make 22 units, or 44
        // bytes, well within the 128 units of a String128.
        std::memcpy (name, text.c_str(), (text.size() + 1) * sizeof (char16_t));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        // Class id and interface id must both name the same interface; every other pair leaves the
        // pointer null and returns kNoInterface. The new object's initial count of 1 is the
        // reference the plug-in receives.
        if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (iid, Vst::IMessage::iid))
            *obj = static_cast<Vst::IMessage*> (messages.emplace_back (std::make_unique<Message>()).get());
        else if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid) && FUnknownPrivate::iidEqual (iid, Vst::IAttributeList::iid))
            *obj = static_cast<Vst::IAttributeList*> (lists.emplace_back (std::make_unique<AttributeList>()).get());

        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    // Objects handed to the plug-in stay here until the application object is destroyed, even
    // after their last release. Holding them by unique_ptr keeps their addresses fixed while the
    // vectors grow.
    std::vector<std::unique_ptr<Message>> messages;
    std::vector<std::unique_ptr<AttributeList>> lists;
    Linux::IRunLoop* runLoop = nullptr;
};

/** The host's side of the controller's calls. The format has them come on the host's UI
    thread, the thread that made the handler: calls from any other thread are counted, and
    only what arrives on that thread is recorded. */
struct ComponentHandler final : Vst::IComponentHandler, Vst::IComponentHandler2
{
    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The second interface base lies at another address than the first, so its pointer needs
        // this cast of its own; queryFor below is given the first base.
        if (obj != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponentHandler2*> (this);
            return kResultOk;
        }

        return queryFor<Vst::IComponentHandler> (static_cast<Vst::IComponentHandler*> (this), iid, obj);
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return onUiThread() ? kResultOk : kResultFalse; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override   { return onUiThread() ? kResultOk : kResultFalse; }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        if (onUiThread())
            edits.emplace_back (id, value);

        return kResultOk;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        // The flags add up over all calls and from any thread, which is why the field is atomic.
        // The callback runs inside this call, before the plug-in gets its result, so whatever it
        // does to the plug-in happens re-entrantly.
        restartFlags |= flags;

        if (onUiThread() && onRestart)
            onRestart (flags);

        return kResultOk;
    }

    tresult PLUGIN_API setDirty (TBool state) override
    {
        // onUiThread() comes first because it also counts: a call from another thread is noted
        // even when the state is false. restartComponent orders its test the same way.
        if (onUiThread() && state)
            ++dirtyMarks;

        return kResultOk;
    }

    tresult PLUGIN_API requestOpenEditor (FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override              { return onUiThread() ? kResultOk : kResultFalse; }
    tresult PLUGIN_API finishGroupEdit() override             { return onUiThread() ? kResultOk : kResultFalse; }

    // Not a plain query: each call from another thread raises callsOffUiThread, so a handler
    // method should ask once per call. The fields without atomics, edits and dirtyMarks, are
    // changed only after it returns true.
    bool onUiThread()
    {
        if (std::this_thread::get_id() == uiThread)
            return true;

        ++callsOffUiThread;
        return false;
    }

    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<int32> restartFlags { 0 };
    std::atomic<int> callsOffUiThread { 0 };
    std::function<void (int32)> onRestart; // on the UI thread, as a host re-reads what changed
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;
    int dirtyMarks = 0;
};

//==============================================================================
/** How a host's stream behaves: at most so many bytes per call, a failure after so many
    bytes, whether it seeks and tells its size. */
struct StreamBehaviour
{
    int32 maxRead = 1 << 30, maxWrite = 1 << 30;
    // Reads and writes draw on the same total.
    int64 failAfter = -1;      // bytes moved before a call fails; -1 never
    bool seekable = true, sizeable = true;
};

struct Stream final : IBStream, ISizeableStream
{
    // Starts at position 0 over the initial bytes, so a saved state can be passed in and read
    // straight away.
    explicit Stream (StreamBehaviour b = {}, std::vector<char> initial = {}) : behaviour (b), data (std::move (initial)) {}

    VST3HOST_REFCOUNT

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            if (! behaviour.sizeable)
                return (*obj = nullptr, kNoInterface);

            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }

        return queryFor<IBStream> (static_cast<IBStream*> (this), iid, obj);
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        ++reads;
        // A call may deliver less than was asked and still succeed, through maxRead or the end of
        // the data. A negative size or a null buffer moves nothing.
        auto count = numBytes < 0 || buffer == nullptr ? 0 : std::min<int64> ({ numBytes, behaviour.maxRead, (int64) data.size() - position });
        // A call that would cross the limit delivers what is left up to it and then reports
        // failure. With failAfter 10 and 8 bytes moved, a read of 4 gives 2 bytes and
        // kResultFalse. Landing exactly on the limit still succeeds.
        const auto fails = behaviour.failAfter >= 0 && moved + count > behaviour.failAfter;

        if (fails)
            count = std::max<int64> (0, behaviour.failAfter - moved);

        // After a seek past the end the remaining length is negative: 4 bytes of data at position
        // 10 give -6. Raising it to 0 makes that an empty read and keeps the position from moving
        // backwards.
        count = std::max<int64> (0, count);

        if (count > 0)
            std::memcpy (buffer, data.data() + position, (size_t) count);

        position += count;
        moved += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (int32) std::max<int64> (0, count);

        return fails ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        ++writes;
        auto count = numBytes < 0 || buffer == nullptr ? 0 : std::min<int64> (numBytes, behaviour.maxWrite);
        const auto fails = behaviour.failAfter >= 0 && moved + count > behaviour.failAfter;

        if (fails)
            count = std::max<int64> (0, behaviour.failAfter - moved);

        // The data grows before the copy so that the target range exists. Writing after a seek
        // past the end fills the gap with zeros, and writing inside existing data overwrites it
        // without shortening the rest.
        if (position + count > (int64) data.size())
            data.resize ((size_t) (position + count));

        if (count > 0)
            std::memcpy (data.data() + position, buffer, (size_t) count);

        position += count;
        moved += count;

        if (numBytesWritten != nullptr)
            *numBytesWritten = (int32) count;

        return fails ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        if (! behaviour.seekable)
            return kNotImplemented;

        // Any mode other than set or current counts from the end: with 100 bytes, an offset of -10
        // leads to 90. Only a target below zero is refused; one past the end is accepted, and read
        // and write allow for it.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();

        if (base + pos < 0)
            return kResultFalse;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (! behaviour.seekable || pos == nullptr)
            return kResultFalse;

        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override { size = (int64) data.size(); return kResultOk; }
    // The position stays where it was even if the data shrinks below it, and a negative size
    // empties the stream.
    tresult PLUGIN_API setStreamSize (int64 size) override  { data.resize ((size_t) std::max<int64> (0, size)); return kResultOk; }

    StreamBehaviour behaviour;
    std::vector<char> data;
    int64 position = 0, moved = 0;
    int reads = 0, writes = 0;
};

//==============================================================================
struct ParamValueQueue final : Vst::IParamValueQueue
{
    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return queryFor<Vst::IParamValueQueue> (this, iid, obj); }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override         { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        // Points are kept in the order they are added, neither sorted by offset nor merged, so a
        // case can build queues with repeated or descending offsets.
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultOk;
    }

    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

struct ParameterChanges final : Vst::IParameterChanges
{
    VST3HOST_REFCOUNT
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return queryFor<Vst::IParameterChanges> (this, iid, obj); }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // A new queue is made on each call, even for an id that already has one. Adding two points
        // for one parameter through add() therefore gives two queues with one point each.
        index = (int32) queues.size();
        queues.push_back (std::make_unique<ParamValueQueue>());
        queues.back()->id = id;
        return queues.back().get();
    }

    void add (Vst::ParamID id, int32 offset, Vst::ParamValue value)
    {
        // The variable serves twice: it receives the queue's index first and then the point's, and
        // neither is needed here.
        int32 index = 0;
        addParameterData (id, index)->addPoint (offset, value, index);
    }

    // The plug-in is given raw pointers to the queues; unique_ptr keeps them valid when more
    // queues are added.
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

//==============================================================================
/** The host's side of an editor on Linux: the frame resizes, and its run loop carries the
    plug-in's file descriptors and timers, which pump() serves as a host's event loop does. */
struct PlugFrame final : IPlugFrame, Linux::IRunLoop
{
    VST3HOST_REFCOUNT

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            addRef();
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }

        return queryFor<IPlugFrame> (static_cast<IPlugFrame*> (this), iid, obj);
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        ++resizes;
        // The view is told its new size before this call returns, so the plug-in sees onSize while
        // still inside its own resizeView. The request is counted even when an argument is null.
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        // The handler is kept without adding a reference, so it has to be unregistered before it
        // is destroyed, or pump() would call a dead object. The same holds for timers.
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Removes every entry of this handler, whatever its descriptor, and succeeds even when
        // there was none.
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.first == handler; }), handlers.end());
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        // An interval of 0 is raised to 1 ms. Counting starts at registration, so the first call
        // comes after a full interval and not at once.
        timers.push_back ({ handler, std::max<Linux::TimerInterval> (1, ms), Clock::now() });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (auto& t) { return t.handler == handler; }), timers.end());
        return kResultOk;
    }

    /** Serves file descriptors and timers for about the given time. */
    void pump (int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);

        // The body runs before the time is checked, so even pump (0) serves one round.
        do
        {
            // The list is rebuilt each round because callbacks may register or unregister
            // descriptors.
            std::vector<pollfd> fds;

            for (auto& h : handlers)
                fds.push_back ({ h.second, POLLIN, 0 });

            // The wait of at most 5 ms paces the loop: timers are looked at that often even when
            // no descriptor is ready, and with none registered it simply sleeps.
            poll (fds.data(), fds.size(), 5);

            // The size of handlers is tested again at each step, since a callback may have
            // shortened the vector.
            for (size_t i = 0; i < fds.size() && i < handlers.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    handlers[i].first->onFDIsSet (handlers[i].second);

            const auto now = Clock::now();

            // An index is used instead of iterators because onTimer may add or remove timers,
            // which can move the vector's storage.
            for (size_t i = 0; i < timers.size(); ++i)
            {
                if (now - timers[i].last >= std::chrono::milliseconds (timers[i].interval))
                {
                    // The time is stored before the call, as the entry may be gone or moved
                    // afterwards. A late timer fires once and does not catch up: with a 10 ms
                    // interval and 35 ms gone by, there is one call, and the next is due 10 ms
                    // after this round.
                    timers[i].last = now;
                    timers[i].handler->onTimer();
                }
            }
        } while (Clock::now() < end);
    }

    // True while the plug-in still has a descriptor or timer registered, which lets a case see
    // whether a closed editor cleaned up after itself.
    bool hasRunLoopClients() const { return ! handlers.empty() || ! timers.empty(); }

    using Clock = std::chrono::steady_clock;
    struct Timer { Linux::ITimerHandler* handler; Linux::TimerInterval interval; Clock::time_point last; };
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
    int resizes = 0;
};

} // namespace vst3host
