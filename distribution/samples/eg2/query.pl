#!/usr/bin/perl
# query.pl: shows the query string of the request, escaped.
use strict;
use warnings;

my $query = $ENV{QUERY_STRING} // '';
$query =~ s/&/&amp;/g;
$query =~ s/</&lt;/g;
$query =~ s/>/&gt;/g;
print "Content-Type: text/html\r\n\r\n";
print "<html><body><p>The query was: <code>$query</code></p>\n";
print "<p>Try <a href=\"query.pl?colour=blue\">query.pl?colour=blue</a>.</p></body></html>\n";
