#pragma once
// The program's serial port: a numbered COM port opened exclusively, the XY
// stage controller's line settings, one terminated text line written at a
// time and what has arrived read back up to a terminator byte.
//
// "COMn" is the device /dev/ttyS(n-1), unless the environment variable
// LUMIVEX_COMn names another one (a USB adapter, or the pseudo-terminal of a
// simulated controller). COM0 has no device of its own.
#include <cstdint>
#include <string>

// The device a COM number stands for; empty for a negative number and for
// COM0 without its variable.
std::string ResolveComDevice(int port);

class CSerialIO {
 public:
  // A line written is at most this many bytes of text plus the terminator; a
  // read stores at most this many bytes; read buffers hold kBufferSize.
  static constexpr int kMaxText = 1022;
  static constexpr int kBufferSize = 1024;

  CSerialIO() = default;
  virtual ~CSerialIO();
  CSerialIO(const CSerialIO&) = delete;
  CSerialIO& operator=(const CSerialIO&) = delete;

  // 1 when the port was opened, 0 otherwise. Only a terminal device is taken
  // (a variable naming a plain file fails), and only when no other opener
  // holds it. What is waiting is drained up to the first terminator.
  int Open(int port);
  // 38400 baud, 8 data bits, no parity, one stop bit, no software flow
  // control; the hardware lines stay as the driver has them. Returns 1.
  int SetLineSettings();
  // Writes length bytes of text and the terminator; 1 when all went out.
  // 0 when closed or for a length of kMaxText + 1 or more.
  int Write(const char* text, int length);
  // Reads the bytes waiting when the call begins, up to and including the
  // first terminator (not stored); never waits. buffer holds kBufferSize
  // bytes and is NUL-terminated. 1 on success (also with nothing waiting).
  int Read(char* buffer);
  // The same; lineEnded tells whether the terminator ended the read.
  int Read(char* buffer, bool* lineEnded);
  // Throws away what is waiting.
  void Discard();
  // Bytes waiting in the input queue, 0 when closed.
  int BytesWaiting() const;
  void Close();

  // Bytes that went out and bytes taken from the line (dropped ones too)
  // since this object was made.
  uint64_t BytesWritten() const { return m_nWritten; }
  uint64_t BytesTaken() const { return m_nTaken; }

  bool IsOpen() const { return m_nFd >= 0; }
  int PortNumber() const { return m_nPort; }
  char Terminator() const { return m_cTerminator; }
  void SetTerminator(char terminator) { m_cTerminator = terminator; }

 private:
  int m_nFd = -1;  // the port handle, -1 while closed
  char m_cTerminator = '\r';
  int m_nPort = -1;
  uint64_t m_nWritten = 0;
  uint64_t m_nTaken = 0;
};
