// The machine's USB bus through libusb-1.0: interfaces, class requests, pipes, IOKit-style codes.
#include "LibusbBackend.h"

#include <libusb.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "usb/EventLoop.h"

namespace usb {
namespace {

// Gives access to USB devices through libusb: makeLibusbBackend makes a backend that lists
// matching interfaces as ServiceRef numbers and turns such a number back into an interface object.
// Interfaces and devices share a DeviceRef, which in turn keeps the libusb context alive.
// Synchronous transfers block the caller, while ReadPipeAsync submits a transfer whose callback
// posts the completion to an EventLoop. That needs an open interface and an earlier
// CreateInterfaceAsyncEventSource, which makes the loop's pump handle libusb's events. Error
// numbers and transfer statuses from libusb are translated to kIOReturn-style codes.
IOReturn fromLibusb(int error) {
  switch (error) {
    case LIBUSB_SUCCESS:
      return kIOReturnSuccess;
    case LIBUSB_ERROR_NO_DEVICE:
      return kIOReturnNoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
      return kIOReturnNoDevice;
    case LIBUSB_ERROR_BUSY:
      return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_ACCESS:
      return kIOReturnNotPermitted;
    case LIBUSB_ERROR_TIMEOUT:
      return kIOReturnTimeout;
    case LIBUSB_ERROR_PIPE:
      return kIOUSBPipeStalled;
    case LIBUSB_ERROR_OVERFLOW:
      return kIOReturnOverrun;
    case LIBUSB_ERROR_INTERRUPTED:
      return kIOReturnAborted;
    case LIBUSB_ERROR_NO_MEM:
      return kIOReturnNoMemory;
    case LIBUSB_ERROR_INVALID_PARAM:
      return kIOReturnBadArgument;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return kIOReturnUnsupported;
    default:
      return kIOReturnError;
  }
}

// The libusb context, shared by every object made from it.
struct Context {
  // Null when libusb_init failed; the destructor then skips libusb_exit.
  libusb_context* ctx = nullptr;
  ~Context() {
    if (ctx) libusb_exit(ctx);
  }
};

// Holds a reference on a libusb device for as long as an object needs it.
struct DeviceRef {
  // Held beside the device because libusb_exit must come after the last unref: the destructor's
  // body unrefs first, and only then is this member released.
  std::shared_ptr<Context> context;
  libusb_device* device = nullptr;
  DeviceRef(std::shared_ptr<Context> c, libusb_device* d)
      : context(std::move(c)), device(libusb_ref_device(d)) {}
  ~DeviceRef() { libusb_unref_device(device); }
  DeviceRef(const DeviceRef&) = delete;
  DeviceRef& operator=(const DeviceRef&) = delete;
};

// The active configuration descriptor of a device, freed when it goes.
struct Config {
  libusb_config_descriptor* config = nullptr;
  // Falls back to the first configuration when the active one cannot be had, as on an unconfigured
  // device. If both calls fail, config stays null.
  explicit Config(libusb_device* device) {
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
      config = nullptr;
      if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) config = nullptr;
    }
  }
  ~Config() {
    if (config) libusb_free_config_descriptor(config);
  }
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  // The result points into config, so it must not be used after this object is gone. Null means
  // that no descriptor has this pair of interface number and alternate setting.
  const libusb_interface_descriptor* find(uint8_t number, uint8_t alt) const {
    if (!config) return nullptr;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& intf = config->interface[i];
      for (int a = 0; a < intf.num_altsetting; ++a) {
        const libusb_interface_descriptor& d = intf.altsetting[a];
        if (d.bInterfaceNumber == number && d.bAlternateSetting == alt) return &d;
      }
    }
    return nullptr;
  }
};

IOReturn control(libusb_device_handle* handle, IOUSBDevRequest& r) {
  // Cleared first, so that the error returns below report no bytes moved.
  r.wLenDone = 0;
  if (!handle) return kIOReturnNotOpen;
  // The timeout of 0 makes libusb wait without limit. A result of 0 or more counts the data bytes,
  // so a short answer is still a success: 18 bytes for a wLength of 64 give a wLenDone of 18.
  int n = libusb_control_transfer(handle, r.bmRequestType, r.bRequest, r.wValue, r.wIndex,
                                  static_cast<unsigned char*>(r.pData), r.wLength, 0);
  if (n < 0) return fromLibusb(n);
  r.wLenDone = static_cast<uint32_t>(n);
  return kIOReturnSuccess;
}

// Serves asynchronous reads, whose outcome comes as a transfer status and not as an error number.
// A read cancelled by reapReads normally reaches its completion as kIOReturnAborted.
IOReturn fromTransferStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return kIOReturnSuccess;
    case LIBUSB_TRANSFER_CANCELLED:
      return kIOReturnAborted;
    case LIBUSB_TRANSFER_STALL:
      return kIOUSBPipeStalled;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return kIOReturnNoDevice;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return kIOReturnTimeout;
    case LIBUSB_TRANSFER_OVERFLOW:
      return kIOReturnOverrun;
    default:
      return kIOReturnError;
  }
}

// One submitted asynchronous read: its own buffer, the caller's, and where its completion runs.
struct AsyncRead {
  // libusb writes here and not into the caller's memory; finished() copies the bytes over. The
  // size must not change while the transfer is pending, since libusb holds a pointer to the
  // storage.
  std::vector<unsigned char> data;
  void* target = nullptr;
  AsyncCompletion completion;
  std::shared_ptr<EventLoop> loop;
  libusb_transfer* transfer = nullptr;
  // Set by finished() once libusb has given the transfer back; until then libusb still points at
  // this record, so it must not be erased.
  bool done = false;
  bool cancelled = false;
};

// A device opened for default-pipe requests.
class LibusbDevice : public USBDevice {
 public:
  explicit LibusbDevice(std::shared_ptr<DeviceRef> ref) : m_ref(std::move(ref)) {}
  ~LibusbDevice() override { USBDeviceClose(); }

  IOReturn USBDeviceOpen() override {
    // Opening again would overwrite m_handle and leave the first handle unclosed.
    if (m_handle) return kIOReturnSuccess;
    return fromLibusb(libusb_open(m_ref->device, &m_handle));
  }
  IOReturn USBDeviceClose() override {
    if (!m_handle) return kIOReturnNotOpen;
    libusb_close(m_handle);
    m_handle = nullptr;
    return kIOReturnSuccess;
  }
  IOReturn GetDeviceVendor(uint16_t& vendor) override {
    libusb_device_descriptor d;
    // Reads libusb's stored copy of the descriptor, so the device need not be open.
    if (int e = libusb_get_device_descriptor(m_ref->device, &d); e != LIBUSB_SUCCESS) return fromLibusb(e);
    vendor = d.idVendor;
    return kIOReturnSuccess;
  }
  IOReturn GetDeviceProduct(uint16_t& product) override {
    libusb_device_descriptor d;
    if (int e = libusb_get_device_descriptor(m_ref->device, &d); e != LIBUSB_SUCCESS) return fromLibusb(e);
    product = d.idProduct;
    return kIOReturnSuccess;
  }
  // Bus number in the top byte, then one nibble per hub port, as the Mac numbers locations.
  IOReturn GetLocationID(uint32_t& locationId) override {
    // Seven entries cover the deepest chain of ports that USB allows.
    uint8_t ports[7];
    int n = libusb_get_port_numbers(m_ref->device, ports, sizeof ports);
    if (n < 0) return fromLibusb(n);
    uint32_t id = static_cast<uint32_t>(libusb_get_bus_number(m_ref->device)) << 24;
    // Six nibbles fill the 24 bits below the bus number; a seventh port would need a negative
    // shift, hence the limit. Bus 1 with ports 2 and 3 gives 0x01000000 | 0x00200000 | 0x00030000
    // = 0x01230000.
    for (int i = 0; i < n && i < 6; ++i) id |= static_cast<uint32_t>(ports[i] & 0x0F) << (20 - 4 * i);
    locationId = id;
    return kIOReturnSuccess;
  }
  IOReturn USBGetSerialNumberStringIndex(uint8_t& index) override {
    libusb_device_descriptor d;
    if (int e = libusb_get_device_descriptor(m_ref->device, &d); e != LIBUSB_SUCCESS) return fromLibusb(e);
    // This is only the index of the string; USB uses 0 for a device without a serial number
    // string.
    index = d.iSerialNumber;
    return kIOReturnSuccess;
  }
  IOReturn DeviceRequest(IOUSBDevRequest& request) override { return control(m_handle, request); }

 private:
  std::shared_ptr<DeviceRef> m_ref;
  libusb_device_handle* m_handle = nullptr;
};

// One interface, claimed from the kernel's printer driver while it is open.
class LibusbInterface : public USBInterface {
 public:
  LibusbInterface(std::shared_ptr<DeviceRef> ref, uint8_t number) : m_ref(std::move(ref)), m_number(number) {}
  ~LibusbInterface() override { USBInterfaceClose(); }

  IOReturn USBInterfaceOpen() override {
    if (m_handle) return kIOReturnSuccess;
    if (int e = libusb_open(m_ref->device, &m_handle); e != LIBUSB_SUCCESS) {
      m_handle = nullptr;
      return fromLibusb(e);
    }
    // usblp holds printer interfaces; libusb detaches it on claim and gives it back on release.
    libusb_set_auto_detach_kernel_driver(m_handle, 1);
    int e = libusb_claim_interface(m_handle, m_number);
    if (e == LIBUSB_SUCCESS) {
      // Remembered so that USBInterfaceClose releases the interface only if this object claimed
      // it.
      m_claimed = true;
      return kIOReturnSuccess;
    }
    // Another client holds the interface: keep the handle, as the caller may go on regardless.
    return fromLibusb(e);
  }

  IOReturn USBInterfaceClose() override {
    if (!m_handle) return kIOReturnNotOpen;
    // Must come before the release and the close, because pending transfers still use the handle.
    reapReads();
    if (m_claimed) libusb_release_interface(m_handle, m_number);
    m_claimed = false;
    libusb_close(m_handle);
    m_handle = nullptr;
    // Releasing a claimed interface puts it back to its first alternate setting, so descriptor
    // lookups have to start from 0 again.
    m_alt = 0;
    return kIOReturnSuccess;
  }

  IOReturn GetInterfaceClass(uint8_t& value) override {
    return describe([&](const libusb_interface_descriptor& d) { value = d.bInterfaceClass; });
  }
  IOReturn GetInterfaceSubClass(uint8_t& value) override {
    return describe([&](const libusb_interface_descriptor& d) { value = d.bInterfaceSubClass; });
  }
  IOReturn GetInterfaceNumber(uint8_t& value) override {
    value = m_number;
    return kIOReturnSuccess;
  }
  IOReturn GetNumEndpoints(uint8_t& count) override {
    return describe([&](const libusb_interface_descriptor& d) { count = d.bNumEndpoints; });
  }

  IOReturn SetAlternateInterface(uint8_t alternateSetting) override {
    if (!m_handle) return kIOReturnNotOpen;
    int e = libusb_set_interface_alt_setting(m_handle, m_number, alternateSetting);
    // Recorded only on success, since m_alt decides which endpoint list the pipe numbers refer to.
    // After a change the same pipeRef may mean another endpoint.
    if (e == LIBUSB_SUCCESS) m_alt = alternateSetting;
    return fromLibusb(e);
  }

  IOReturn GetPipeProperties(uint8_t pipeRef, PipeProperties& properties) override {
    const libusb_endpoint_descriptor* ep = nullptr;
    Config config(m_ref->device);
    if (IOReturn r = endpoint(config, pipeRef, ep); r != kIOReturnSuccess) return r;
    // The top bit of the address is the direction and the low four bits are the number: 0x81 is
    // endpoint 1 towards the host, 0x02 is endpoint 2 away from it.
    properties.direction = (ep->bEndpointAddress & LIBUSB_ENDPOINT_IN) ? kUSBIn : kUSBOut;
    properties.number = ep->bEndpointAddress & 0x0F;
    properties.transferType = ep->bmAttributes & 0x03;
    properties.maxPacketSize = ep->wMaxPacketSize;
    properties.interval = ep->bInterval;
    return kIOReturnSuccess;
  }

  IOReturn ControlRequest(uint8_t pipeRef, IOUSBDevRequest& request) override {
    if (pipeRef != 0) return kIOReturnBadArgument;
    return control(m_handle, request);
  }

  IOReturn ReadPipe(uint8_t pipeRef, void* buffer, uint32_t& size) override {
    // On entry size is the room in the buffer, on return the bytes received. It is zeroed before
    // the call because transfer() leaves it untouched on its early error returns.
    uint32_t room = size;
    size = 0;
    return transfer(pipeRef, LIBUSB_ENDPOINT_IN, static_cast<unsigned char*>(buffer), room, size);
  }

  IOReturn WritePipe(uint8_t pipeRef, const void* buffer, uint32_t size) override {
    uint32_t moved = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    return transfer(pipeRef, LIBUSB_ENDPOINT_OUT, static_cast<unsigned char*>(const_cast<void*>(buffer)),
                    size, moved);
  }

  // Ends the asynchronous reads; a synchronous transfer cannot be interrupted from another thread here.
  IOReturn AbortPipe(uint8_t) override {
    // The pipe number is not looked at: reapReads cancels the pending reads of the whole
    // interface.
    if (m_reads.empty()) return kIOReturnUnsupported;
    reapReads();
    return kIOReturnSuccess;
  }

  // The new object shares the device reference but has its own handle, which starts closed. It
  // stays usable after this interface is gone.
  std::unique_ptr<USBDevice> GetDevice() override { return std::make_unique<LibusbDevice>(m_ref); }

  // The completions run where libusb's events are handled: in the loop's pump, on its thread.
  IOReturn CreateInterfaceAsyncEventSource(std::shared_ptr<EventLoop> loop) override {
    if (!loop) return kIOReturnBadArgument;
    libusb_context* ctx = m_ref->context->ctx;
    loop->setPump([ctx](int milliseconds) {
      // The whole wait goes into the microseconds field, which must stay below one second: the
      // loop's 20 milliseconds become 20000.
      timeval wait{0, milliseconds * 1000};
      libusb_handle_events_timeout_completed(ctx, &wait, nullptr);
    });
    m_loop = std::move(loop);
    return kIOReturnSuccess;
  }

  IOReturn ReadPipeAsync(uint8_t pipeRef, void* buffer, uint32_t size, AsyncCompletion completion) override {
    // libusb takes lengths as int, which sets the upper limit on size.
    if (!buffer || size == 0 || !completion || size > static_cast<uint32_t>(INT32_MAX))
      return kIOReturnBadArgument;
    if (!m_handle) return kIOReturnNotOpen;
    if (!m_loop) return kIOReturnNoResources;
    uint8_t address = 0;
    {
      Config config(m_ref->device);
      const libusb_endpoint_descriptor* ep = nullptr;
      if (IOReturn r = endpoint(config, pipeRef, ep); r != kIOReturnSuccess) return r;
      address = ep->bEndpointAddress;
    }
    if (!(address & LIBUSB_ENDPOINT_IN)) return kIOUSBUnknownPipeErr;
    // finished() only marks a record as done, so the records of earlier reads are dropped here
    // before a new one is added.
    std::erase_if(m_reads, [](const std::unique_ptr<AsyncRead>& r) { return r->done; });
    auto read = std::make_unique<AsyncRead>();
    read->data.resize(size);
    read->target = buffer;
    read->completion = std::move(completion);
    // The record keeps its own reference to the loop, so a later CreateInterfaceAsyncEventSource
    // does not redirect the completion of a read already under way.
    read->loop = m_loop;
    read->transfer = libusb_alloc_transfer(0);
    if (!read->transfer) return kIOReturnNoMemory;
    // The timeout of 0 sets no time limit: the read stays pending until data, an error or a cancel
    // ends it.
    libusb_fill_interrupt_transfer(read->transfer, m_handle, address, read->data.data(),
                                   static_cast<int>(size), &LibusbInterface::finished, read.get(), 0);
    // After a failed submit the callback does not run, so the transfer is freed here. The caller
    // learns of the failure from the return value alone, and its completion is not called.
    if (int e = libusb_submit_transfer(read->transfer); e != LIBUSB_SUCCESS) {
      libusb_free_transfer(read->transfer);
      return fromLibusb(e);
    }
    // Moving the unique_ptr, now or when the vector grows, leaves the record at its address, which
    // libusb holds as user_data.
    m_reads.push_back(std::move(read));
    return kIOReturnSuccess;
  }

  IOReturn ClearPipeStall(uint8_t pipeRef) override {
    if (!m_handle) return kIOReturnNotOpen;
    Config config(m_ref->device);
    const libusb_endpoint_descriptor* ep = nullptr;
    if (IOReturn r = endpoint(config, pipeRef, ep); r != kIOReturnSuccess) return r;
    return fromLibusb(libusb_clear_halt(m_handle, ep->bEndpointAddress));
  }

 private:
  // Looks up the current descriptor and hands it to f. It needs no open handle, but the descriptor
  // is freed on return, so f must copy what it wants.
  template <typename F>
  IOReturn describe(F f) {
    Config config(m_ref->device);
    const libusb_interface_descriptor* d = config.find(m_number, m_alt);
    if (!d) return kIOReturnNoDevice;
    f(*d);
    return kIOReturnSuccess;
  }

  // Pipe numbers count from 1 in descriptor order, with 0 left for the default control pipe. With
  // two endpoints, pipe 1 is endpoint[0], pipe 2 is endpoint[1] and pipe 3 is refused. The result
  // points into config, which must outlive its use.
  IOReturn endpoint(const Config& config, uint8_t pipeRef, const libusb_endpoint_descriptor*& ep) {
    const libusb_interface_descriptor* d = config.find(m_number, m_alt);
    if (!d) return kIOReturnNoDevice;
    if (pipeRef == 0 || pipeRef > d->bNumEndpoints) return kIOUSBUnknownPipeErr;
    ep = &d->endpoint[pipeRef - 1];
    return kIOReturnSuccess;
  }

  IOReturn transfer(uint8_t pipeRef, uint8_t direction, unsigned char* data, uint32_t length,
                    uint32_t& moved) {
    if (!m_handle) return kIOReturnNotOpen;
    uint8_t address = 0, type = 0;
    {
      Config config(m_ref->device);
      const libusb_endpoint_descriptor* ep = nullptr;
      if (IOReturn r = endpoint(config, pipeRef, ep); r != kIOReturnSuccess) return r;
      address = ep->bEndpointAddress;
      type = ep->bmAttributes & 0x03;
    }
    // The direction constants are values of the address's top bit, so 0x81 passes for a read and
    // is refused for a write.
    if ((address & LIBUSB_ENDPOINT_IN) != direction) return kIOUSBUnknownPipeErr;
    if (length > static_cast<uint32_t>(INT32_MAX)) return kIOReturnBadArgument;
    int done = 0;
    // Interrupt endpoints get an interrupt transfer and the other types go the bulk way. Both
    // calls block without a time limit, because their timeout is 0.
    int e = type == LIBUSB_TRANSFER_TYPE_INTERRUPT
                ? libusb_interrupt_transfer(m_handle, address, data, static_cast<int>(length), &done, 0)
                : libusb_bulk_transfer(m_handle, address, data, static_cast<int>(length), &done, 0);
    // Set even when the call failed, as some bytes may have moved before the error.
    moved = done > 0 ? static_cast<uint32_t>(done) : 0;
    return fromLibusb(e);
  }

  // libusb's callback: the caller's buffer gets the bytes, the completion runs in the caller's loop.
  static void LIBUSB_CALL finished(libusb_transfer* transfer) {
    auto* read = static_cast<AsyncRead*>(transfer->user_data);
    const IOReturn result = fromTransferStatus(transfer->status);
    const uint32_t count = transfer->actual_length > 0 ? static_cast<uint32_t>(transfer->actual_length) : 0;
    // A cancelled read leaves the target alone, since the caller may have given up that memory
    // once the abort or close returned.
    if (!read->cancelled && count > 0) std::memcpy(read->target, read->data.data(), count);
    // Queued rather than called, so that the completion runs from EventLoop::run and not inside
    // libusb's callback. It captures values and no pointer to the record, which may be erased
    // before the loop gets to it.
    read->loop->post(
        [completion = std::move(read->completion), result, count] { completion(result, count); });
    libusb_free_transfer(transfer);
    read->transfer = nullptr;
    read->done = true;
  }

  // Cancels every submitted read and handles events until libusb gave each back (at most two seconds).
  void reapReads() {
    for (auto& read : m_reads)
      if (!read->done) {
        // Set before the cancel and before events are handled, so that finished() already sees it.
        // The cancel is only a request; the transfer comes back through the callback.
        read->cancelled = true;
        libusb_cancel_transfer(read->transfer);
      }
    for (int round = 0; round < 100; ++round) {
      bool open = false;
      for (auto& read : m_reads) open = open || !read->done;
      if (!open) break;
      // 100 rounds of at most 20000 microseconds make up the two seconds. Each round handles
      // events for the whole context, so reads of other interfaces may finish here too.
      timeval wait{0, 20000};
      libusb_handle_events_timeout_completed(m_ref->context->ctx, &wait, nullptr);
    }
    std::erase_if(m_reads, [](const std::unique_ptr<AsyncRead>& r) { return r->done; });
  }

  std::shared_ptr<DeviceRef> m_ref;
  uint8_t m_number;
  uint8_t m_alt = 0;
  libusb_device_handle* m_handle = nullptr;
  bool m_claimed = false;
  std::shared_ptr<EventLoop> m_loop;
  std::vector<std::unique_ptr<AsyncRead>> m_reads;
};

// The bus as libusb lists it; a service names a device by bus and address, and an interface number.
class LibusbBackend : public Backend {
 public:
  explicit LibusbBackend(std::shared_ptr<Context> context) : m_context(std::move(context)) {}

  std::vector<ServiceRef> matchingInterfaces(const InterfaceMatching& matching) override {
    std::vector<ServiceRef> found;
    if (!m_context->ctx) return found;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(m_context->ctx, &list);
    // On an error count is negative, so the loop is skipped and there is no list to free.
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = list[i];
      libusb_device_descriptor dd;
      if (libusb_get_device_descriptor(device, &dd) != LIBUSB_SUCCESS) continue;
      // A filter that is not set lets everything through.
      if (matching.vendor && *matching.vendor != dd.idVendor) continue;
      if (matching.product && *matching.product != dd.idProduct) continue;
      Config config(device);
      if (!config.config) continue;
      for (int n = 0; n < config.config->bNumInterfaces; ++n) {
        const libusb_interface& intf = config.config->interface[n];
        if (intf.num_altsetting < 1) continue;
        // The class is taken from the first alternate setting. Each matching interface gets its
        // own entry, so one device can appear several times.
        const libusb_interface_descriptor& d = intf.altsetting[0];
        if (matching.interfaceClass && *matching.interfaceClass != d.bInterfaceClass) continue;
        found.push_back(service(device, d.bInterfaceNumber));
      }
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    return found;
  }

  std::unique_ptr<USBInterface> createInterface(ServiceRef ref) override {
    if (!m_context->ctx) return nullptr;
    std::unique_ptr<USBInterface> made;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(m_context->ctx, &list);
    for (ssize_t i = 0; i < count && !made; ++i) {
      // Dropping the low byte compares bus and address only; the interface number is then taken
      // from ref. If the device is no longer listed, the result is null.
      if ((service(list[i], 0) >> 8) == (ref >> 8))
        made = std::make_unique<LibusbInterface>(std::make_shared<DeviceRef>(m_context, list[i]),
                                                 static_cast<uint8_t>(ref & 0xFF));
    }
    // The 1 also drops the list's references on its devices. The chosen device survives because
    // its DeviceRef has already taken its own.
    if (count >= 0) libusb_free_device_list(list, 1);
    return made;
  }

 private:
  // Packs bus, address and interface number into one value: bus 1, address 5 and interface 2 give
  // 0x010502.
  static ServiceRef service(libusb_device* device, uint8_t number) {
    return (static_cast<ServiceRef>(libusb_get_bus_number(device)) << 16) |
           (static_cast<ServiceRef>(libusb_get_device_address(device)) << 8) | number;
  }

  std::shared_ptr<Context> m_context;
};

}  // namespace

std::shared_ptr<Backend> makeLibusbBackend() {
  auto context = std::make_shared<Context>();
  // A failed start still yields a backend: with a null context it lists no interfaces and creates
  // none.
  if (libusb_init(&context->ctx) != LIBUSB_SUCCESS) context->ctx = nullptr;
  return std::make_shared<LibusbBackend>(std::move(context));
}

}  // namespace usb
