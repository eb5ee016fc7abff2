#!/usr/bin/perl
# hello.pl: the smallest script: a header, a blank line, the page.
print "Content-Type: text/plain\r\n\r\n";
print "Hello from a Vantoria script.\n";
