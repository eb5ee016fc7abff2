#!/usr/bin/perl
# showtags.pl: lists the request's header variables (HTTP_*), escaped.
use strict;
use warnings;

sub html { my $s = shift; $s =~ s/&/&amp;/g; $s =~ s/</&lt;/g; $s =~ s/>/&gt;/g; $s }
print "Content-Type: text/html\r\n\r\n<html><body><table>\n";
for my $name (sort grep { /^HTTP_/ } keys %ENV) {
  print "<tr><td>", html($name), "</td><td>", html($ENV{$name}), "</td></tr>\n";
}
print "</table></body></html>\n";
