// One parsed log request, from the record reader through the host-name queue to the filters,
// the detail report and the analysis. Zero-filled before each line is parsed.
#pragma once

#include <cstdint>

#include "qvwin/types.h"

struct HitRecord {
  uint32_t recordLength;  // 471 once the derived values are set
  uint16_t recordType;    // 0 for a hit record
  int32_t headerTime;     // copy of time
  int32_t time;           // request time: local wall-clock seconds since 1970, no zone
  uint16_t methodCode;    // 0 GET, 1 PUT, 2 POST, 3 HEAD, 4 other or none
  uint32_t bytes;         // bytes transferred
  uint8_t success;        // 1 when the request counts as successful
  int32_t status;         // numeric status code
  char clientHost[100];   // client name or address as shown in reports
  char domain[60];
  char domainType[50];
  char country[50];
  char serverHost[100];  // server address text
  uint16_t logKind;      // log kind of the line
  // Each text field points into lineBuffer or at one shared empty text, never null.
  const char* protocolText;
  const char* urlText;
  const char* serverText;
  const char* authUserText;
  const char* referrerText;
  const char* agentText;
  const char* cookieText;
  const char* statusText;
  const char* bytesReceivedText;
  const char* bytesSentText;
  const char* methodText;
  const char* hostText;
  const char* dateText;
  const char* serverNameText;
  uint32_t lineLength;  // size of lineBuffer
  char* lineBuffer;     // the record's own copy of the line, owned by the record's holder
};
