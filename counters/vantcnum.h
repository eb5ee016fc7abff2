/*
 * vantcnum.h: title index offsets of the Vantoria performance counters.
 *
 * The counter loader reads this file beside vantoria.ini. Each offset is
 * added to the first counter index it assigns to give the name's title
 * index, and to the first help index to give its help text's index; the
 * provider's object definition carries the same offsets. Offsets are even.
 */

#define VANTORIA_OBJECT          0

#define BYTES_SENT_SEC           2
#define BYTES_RECEIVED_SEC       4
#define BYTES_TOTAL_SEC          6
#define CONNECTIONS_SEC          8
#define TOTAL_CONNECTIONS       10
#define CURRENT_CONNECTIONS     12
#define REQUESTS_SEC            14
#define TOTAL_REQUESTS          16
#define CURRENT_REQUESTS        18
#define CGI_REQUESTS_SEC        20
#define TOTAL_CGI_REQUESTS      22
#define CURRENT_CGI_REQUESTS    24
#define GET_REQUESTS_SEC        26
#define HEAD_REQUESTS_SEC       28
#define POST_REQUESTS_SEC       30
#define OTHER_REQUESTS_SEC      32
#define NOT_FOUND_ERRORS        34
#define ACCESS_DENIED_ERRORS    36
#define REDIRECTS_SENT          38
#define MAXIMUM_CONNECTIONS     40
#define ACL_CACHE_FLUSHES       42
