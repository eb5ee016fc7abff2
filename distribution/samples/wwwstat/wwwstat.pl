#!/usr/bin/perl
# wwwstat.pl LOGFILE: counts the requests per status code in a server log
# (run from the command line, not as a script of the server).
use strict;
use warnings;

my %status;
while (my $line = <>) {
  $status{$1}++ if $line =~ /"[^"]*" (\d{3}) /;
}
printf "%s %d\n", $_, $status{$_} for sort keys %status;
